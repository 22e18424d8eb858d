/*
 * Builds a survey from one loosely typed JSON row and joins its place into one text. fromMap tests
 * the type of the time and length before storing them, so a bad value leaves the member's declared
 * default. nonBlank decides which place texts exist, and location joins only those.
 */
#include "models/calendar/scheduled_survey.h"

#include "models/calendar/calendar_event_time.h"
#include "models/calendar/calendar_export.h"
#include "models/site_surveys/site_survey_rules.h"

#include <QJsonValue>
#include <QStringList>

#include <cmath>

namespace {

std::optional<QString> nonBlank(const QJsonValue &value)
{
    if (!value.isString() || value.toString().trimmed().isEmpty())
        return std::nullopt;
    // Trimming serves the test only; the text keeps its outer spaces.
    return value.toString();
}

} // namespace

ScheduledSurvey ScheduledSurvey::fromMap(const QJsonObject &row)
{
    ScheduledSurvey survey;
    survey.m_id = CalendarExport::valueText(row.value(QLatin1String("id")));
    survey.m_name = SiteSurveyRules::surveyName(row, QStringLiteral("Sopralluogo"));
    const QJsonValue at = row.value(QLatin1String("scheduled_at"));
    if (at.isString())
        survey.m_scheduledAt = CalendarEventTime::read(at.toString());
    const QJsonValue minutes = row.value(QLatin1String("scheduled_duration_minutes"));
    // Truncation goes toward zero: 90.75 gives 90.
    if (minutes.isDouble())
        survey.m_durationMinutes = int(std::trunc(minutes.toDouble()));
    survey.m_request = CalendarExport::valueText(row.value(QLatin1String("request")));
    survey.m_address = nonBlank(row.value(QLatin1String("address")));
    survey.m_city = nonBlank(row.value(QLatin1String("city")));
    return survey;
}

QString ScheduledSurvey::location(const QString &separator) const
{
    QStringList parts;
    // Absent parts are left out before joining, so an address without a city has no trailing
    // separator.
    for (const std::optional<QString> &part : {m_address, m_city})
        if (part)
            parts.append(*part);
    return parts.join(separator);
}
