#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The backend's grouped statistics of one company, as `company_statistics` answers them: small
// enough to keep, and every figure of the statistics page is added up from it in memory.
class StatisticsAnswer final
{
public:
    // Technically completed interventions of one local month and technician.
    struct InterventionGroup
    {
        int year = 0;
        int month = 0;
        std::optional<QString> technicianUserId;
        int count = 0;
        double workedHours = 0; // the hours entered by hand
        qint64 minutes = 0;     // the whole minutes worked of the rows without hours entered
        double hours() const { return workedHours + double(minutes) / 60.0; }
        bool operator==(const InterventionGroup &) const = default;
    };
    struct SurveyGroup
    {
        int year = 0;
        int month = 0;
        int count = 0;
        bool operator==(const SurveyGroup &) const = default;
    };
    struct Assistance
    {
        int contracts = 0;
        int withoutFee = 0;
        qint64 annualCents = 0;
        bool operator==(const Assistance &) const = default;
    };

    StatisticsAnswer() = default;
    StatisticsAnswer(QList<InterventionGroup> interventions, QList<int> interventionYears, QList<SurveyGroup> surveys,
                     Assistance assistance);

    // Throws FormatException for an answer that is not the procedure's shape.
    static StatisticsAnswer fromMap(const QJsonObject &answer);

    const QList<InterventionGroup> &interventions() const { return m_interventions; }
    // The local years of every intervention, whatever its status.
    const QList<int> &interventionYears() const { return m_interventionYears; }
    const QList<SurveyGroup> &surveys() const { return m_surveys; }
    const Assistance &assistance() const { return m_assistance; }

    bool operator==(const StatisticsAnswer &) const = default;

private:
    QList<InterventionGroup> m_interventions;
    QList<int> m_interventionYears;
    QList<SurveyGroup> m_surveys;
    Assistance m_assistance;
};
