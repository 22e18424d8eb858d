#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// A scheduled site survey as the planning calendar reads it (the view `site_survey_schedule`):
// who, when, for how long, where and why. Never fails: what does not read is none or empty.
class ScheduledSurvey final
{
public:
    static ScheduledSurvey fromMap(const QJsonObject &row);

    QString id() const { return m_id; }
    // SiteSurveyRules::surveyName, "Sopralluogo" when the survey names no one.
    QString name() const { return m_name; }
    // None when missing or not an ISO 8601 date-time.
    std::optional<QDateTime> scheduledAt() const { return m_scheduledAt; }
    // Whole minutes, a fraction cut off; 60 when the length is not a number.
    int durationMinutes() const { return m_durationMinutes; }
    // The reason for the visit as text (a number written out); empty for null or missing.
    QString request() const { return m_request; }
    // The address and city, those that are texts and not blank, joined by `separator`.
    QString location(const QString &separator) const;

private:
    ScheduledSurvey() = default;

    QString m_id;
    QString m_name;
    std::optional<QDateTime> m_scheduledAt;
    int m_durationMinutes = 60;
    QString m_request;
    std::optional<QString> m_address;
    std::optional<QString> m_city;
};
