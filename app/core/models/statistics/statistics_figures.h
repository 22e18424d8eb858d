#pragma once

#include "models/company/company_member.h"
#include "models/interventions/intervention.h"
#include "models/statistics/statistics_answer.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <utility>

// Every figure of the statistics page, from the backend's grouped answer, the company's members,
// the three filters and the current year: pure, so a filter change computes them again from
// memory without reading anything. Interventions count when technically completed, on their
// local statistics date; surveys have no technician, so they count only while no technician is
// chosen and never in a technician's row.
class StatisticsFigures final
{
public:
    struct Filters
    {
        int year = 0;
        int month = 0; // 0: the whole year
        std::optional<QString> technician;
        bool operator==(const Filters &) const = default;
    };
    struct TechnicianSummary
    {
        QString userId;
        QString name;
        int interventions = 0;
        int surveys = 0;
        double hours = 0;
        bool operator==(const TechnicianSummary &) const = default;
    };
    struct YearEntry
    {
        int year = 0;
        int interventions = 0;
        int surveys = 0;
        double hours = 0;
        bool operator==(const YearEntry &) const = default;
    };

    StatisticsFigures(StatisticsAnswer answer, QList<CompanyMember> members, Filters filters, int currentYear);

    // The active technicians, by name in lower case.
    const QList<CompanyMember> &technicians() const { return m_technicians; }
    const Filters &filters() const { return m_filters; }
    const StatisticsAnswer &answer() const { return m_answer; }

    // The KPIs.
    int interventionCount() const;
    int surveyCount() const;
    double totalHours() const;
    int involvedTechnicians() const;

    // Every active technician first (zeros included), then anyone else who worked in the period
    // as "Tecnico"; only the chosen technician's row when one is chosen; most interventions first.
    QList<TechnicianSummary> technicianSummaries() const;
    // Twelve counts, January first: the whole selected year whatever the month.
    QList<int> interventionsByMonth() const;
    // The current year and every year with an intervention or a survey, newest first.
    QList<int> availableYears() const;
    // The year field's items: the available years, and the selected year after them when missing.
    QList<int> filterYears() const;
    // One entry per available year, newest first; the month does not apply.
    QList<YearEntry> yearlyComparison() const;

    // "Non assegnato" without an id, the technician's name, else "Tecnico".
    QString technicianName(const std::optional<QString> &userId) const;
    // "2026", or "Luglio 2026" with a month (the month's literal, to translate).
    static QString periodText(int year, int month, const QString &monthName);

    // "Tutto l’anno", then "Gennaio" to "Dicembre".
    static const QStringList &monthNames();
    // Two decimals in the language's own form: "1,50" in Italian, "1.50" in English.
    static QString hoursText(double hours, const QLocale &locale);
    // The date an intervention counts on: done, else technically done, else planned, else requested.
    static QDateTime interventionDate(const Intervention &intervention);
    // The first instant of the period and the first after it, in `zone`'s local time.
    static std::pair<QDateTime, QDateTime> periodBounds(int year, int month, const QTimeZone &zone);

private:
    bool inPeriod(int year, int month) const;
    bool matchesTechnician(const std::optional<QString> &userId) const;

    StatisticsAnswer m_answer;
    QList<CompanyMember> m_technicians;
    Filters m_filters;
    int m_currentYear;
};
