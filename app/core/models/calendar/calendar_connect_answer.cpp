/*
 * Gathers a connect answer into one struct, leaving the conversion of texts and of the calendar
 * list to RemoteCalendar.
 */
#include "models/calendar/calendar_connect_answer.h"

namespace {

std::optional<QString> presentAnswerText(const QJsonValue &value)
{
    // Tested before the conversion, so an absent value stays none instead of becoming a text.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return RemoteCalendar::answerText(value);
}

} // namespace

CalendarConnectAnswer CalendarConnectAnswer::fromMap(const QJsonObject &answer)
{
    return {presentAnswerText(answer.value(QLatin1String("url"))),
            presentAnswerText(answer.value(QLatin1String("requestId"))),
            RemoteCalendar::answerText(answer.value(QLatin1String("status"))),
            RemoteCalendar::listOf(answer.value(QLatin1String("calendars")))};
}
