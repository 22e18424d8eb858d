/*
 * Turns an event map into display text without throwing on missing or mistyped values. describe()
 * assembles the whole from title(), period() and isDeleted(); period() parses the stored times
 * through CalendarEventTime and formats whichever could be read.
 */
#include "models/calendar/calendar_event_text.h"

#include "models/calendar/calendar_event_time.h"
#include "models/common/model_fields.h"

#include <QDateTime>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace {

std::optional<QDateTime> eventTime(const QJsonObject &event, const QString &key)
{
    // A value that is not a text gives none, the same answer as a text that does not parse, so
    // period() has one case to handle.
    const QJsonValue value = event.value(key);
    return value.isString() ? CalendarEventTime::read(value.toString()) : std::nullopt;
}

QString dateText(const QDateTime &value)
{
    return value.toString(QStringLiteral("dd/MM/yyyy"));
}

QString dateTimeText(const QDateTime &value)
{
    // Case matters in the pattern: MM is the month, mm the minutes.
    return value.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace

namespace CalendarEventText {

QString title(const QJsonObject &event)
{
    const QJsonValue value = event.value(QLatin1String("title"));
    return value.isString() ? value.toString() : QStringLiteral("Appuntamento");
}

QString period(const QJsonObject &event)
{
    const std::optional<QDateTime> start = eventTime(event, QStringLiteral("start"));
    const QJsonValue allDay = event.value(QLatin1String("allDay"));
    // An all-day event returns here, before its end is read, and shows its start day alone.
    if (allDay.isBool() && allDay.toBool())
        return start ? dateText(*start) + QStringLiteral(" \u2022 Giornata intera") : QStringLiteral("Giornata intera");
    const std::optional<QDateTime> end = eventTime(event, QStringLiteral("end"));
    QStringList parts;
    if (start)
        parts.append(dateTimeText(*start));
    if (end)
        parts.append(dateTimeText(*end));
    // The dash appears only between two times that were read; with the end alone the result is
    // just "10/03/2026 10:30", and with neither it is empty.
    return parts.join(QStringLiteral(" \u2014 "));
}

QString describe(const QJsonObject &event)
{
    // Empty texts stay in the list, so a missing location does not move the description up into
    // its place.
    return QStringList{title(event), isDeleted(event) ? QStringLiteral("Rimosso dal calendario") : period(event),
                       model_fields::stringOrEmpty(event, QStringLiteral("location")),
                       model_fields::stringOrEmpty(event, QStringLiteral("description"))}
        .join(QLatin1Char('\n'));
}

bool isDeleted(const QJsonObject &event)
{
    const QJsonValue deleted = event.value(QLatin1String("deleted"));
    return deleted.isBool() && deleted.toBool();
}

} // namespace CalendarEventText
