#pragma once

#include "models/site_surveys/site_survey_rules.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One row of `site_surveys` as the surveys page and the survey dialog read it. Texts keep what
// was stored; absent and null read as none. Never fails.
class SiteSurvey final
{
public:
    static SiteSurvey fromMap(const QJsonObject &row);

    QString id() const { return m_id; }
    // Empty when none.
    QString customerId() const { return m_customerId; }
    QString convertedWorkOrderId() const { return m_convertedWorkOrderId; }
    QString status() const { return m_status; }
    QString request() const { return m_request; }
    QString notes() const { return m_notes; }
    // The stored date-time's text; empty when none.
    QString scheduledAt() const { return m_scheduledAt; }
    // None when not a number of at least one minute.
    std::optional<int> durationMinutes() const { return m_durationMinutes; }
    std::optional<QString> firstName() const { return m_firstName; }
    std::optional<QString> lastName() const { return m_lastName; }
    std::optional<QString> companyName() const { return m_companyName; }
    std::optional<QString> phone() const { return m_phone; }
    std::optional<QString> mobile() const { return m_mobile; }
    std::optional<QString> email() const { return m_email; }
    std::optional<QString> address() const { return m_address; }
    std::optional<QString> city() const { return m_city; }
    std::optional<QString> province() const { return m_province; }
    std::optional<QString> postalCode() const { return m_postalCode; }
    std::optional<QString> country() const { return m_country; }

    // SiteSurveyRules::surveyName with `fallback` when the survey names no one.
    QString name(const QString &fallback) const { return m_name.isEmpty() ? fallback : m_name; }
    // SiteSurveyRules::subtitleLines and searchText of the row.
    const QList<SiteSurveyRules::Line> &subtitleLines() const { return m_subtitleLines; }
    QList<SiteSurveyRules::Line> shownSubtitle(int linesPerRow) const;
    QString searchText() const { return m_searchText; }
    // The row as read, for the estimate sheet, whose rules read the survey's columns themselves.
    const QJsonObject &row() const { return m_row; }

private:
    SiteSurvey() = default;

    QJsonObject m_row;
    QString m_id;
    QString m_customerId;
    QString m_convertedWorkOrderId;
    QString m_status;
    QString m_request;
    QString m_notes;
    QString m_scheduledAt;
    std::optional<int> m_durationMinutes;
    std::optional<QString> m_firstName;
    std::optional<QString> m_lastName;
    std::optional<QString> m_companyName;
    std::optional<QString> m_phone;
    std::optional<QString> m_mobile;
    std::optional<QString> m_email;
    std::optional<QString> m_address;
    std::optional<QString> m_city;
    std::optional<QString> m_province;
    std::optional<QString> m_postalCode;
    std::optional<QString> m_country;
    QString m_name;
    QList<SiteSurveyRules::Line> m_subtitleLines;
    QString m_searchText;
};
