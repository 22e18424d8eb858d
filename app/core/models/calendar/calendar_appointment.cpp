/*
 * Reads an appointment row in two ways. CalendarAppointment keeps the row and looks values up at
 * each call: the title, the times and the all-day flag go through event(), which throws when there
 * is no event map, while location() and description() give empty text instead.
 * AppointmentDraft::fromMap copies the values out once and leaves a field empty where the strict
 * reader would throw.
 */
#include "models/calendar/calendar_appointment.h"

#include "models/calendar/calendar_event_time.h"
#include "models/calendar/calendar_export.h"
#include "utils/app_exception.h"

#include <QJsonValue>

CalendarAppointment::CalendarAppointment(QJsonObject row) : m_row(std::move(row))
{
}

QJsonObject CalendarAppointment::event() const
{
    const QJsonValue event = m_row.value(QLatin1String("event"));
    if (!event.isObject())
        throw FormatException(QStringLiteral("Appuntamento senza dati dell'evento."));
    return event.toObject();
}

QString CalendarAppointment::title() const
{
    // The fallback covers only a missing or null title; a row without an event map throws from
    // event() before it is reached.
    const QJsonValue title = event().value(QLatin1String("title"));
    if (title.isUndefined() || title.isNull())
        return QStringLiteral("Appuntamento");
    if (title.isString())
        return title.toString();
    // A number or a boolean becomes its text, 42 reading as "42".
    return title.toVariant().toString();
}

QDateTime CalendarAppointment::start() const
{
    return time(QStringLiteral("start"));
}

QDateTime CalendarAppointment::end() const
{
    return time(QStringLiteral("end"));
}

bool CalendarAppointment::allDay() const
{
    const QJsonValue allDay = event().value(QLatin1String("allDay"));
    return allDay.isBool() && allDay.toBool();
}

QDateTime CalendarAppointment::time(const QString &key) const
{
    const QJsonValue value = event().value(key);
    if (!value.isString())
        throw FormatException(QStringLiteral("Orario dell'appuntamento mancante."));
    const std::optional<QDateTime> read = CalendarEventTime::read(value.toString());
    if (!read)
        throw FormatException(QStringLiteral("Orario dell'appuntamento non valido."));
    return *read;
}

QString CalendarAppointment::location() const
{
    // toObject() turns a missing event into an empty map, so this skips the exception event()
    // would throw.
    return CalendarExport::valueText(m_row.value(QLatin1String("event")).toObject().value(QLatin1String("location")));
}

QString CalendarAppointment::description() const
{
    return CalendarExport::valueText(m_row.value(QLatin1String("event")).toObject().value(QLatin1String("description")));
}

AppointmentDraft AppointmentDraft::fromMap(const QJsonObject &row)
{
    // Stricter about types than CalendarAppointment::title(): a title stored as the number 42 is
    // "42" there and empty here.
    const auto textAt = [](const QJsonObject &map, QLatin1String key) {
        const QJsonValue value = map.value(key);
        return value.isString() ? value.toString() : QString();
    };
    AppointmentDraft draft;
    // Read before the check on the event, so a row without one still keeps its id and revision.
    draft.id = row.value(QLatin1String("id")).toString();
    draft.revision = row.value(QLatin1String("revision"));
    const QJsonValue stored = row.value(QLatin1String("event"));
    if (!stored.isObject())
        return draft;
    const QJsonObject event = stored.toObject();
    draft.hasEvent = true;
    draft.title = textAt(event, QLatin1String("title"));
    draft.description = textAt(event, QLatin1String("description"));
    draft.location = textAt(event, QLatin1String("location"));
    draft.start = textAt(event, QLatin1String("start"));
    draft.end = textAt(event, QLatin1String("end"));
    // The comparison includes the JSON type, so 1 or "true" counts as false.
    draft.allDay = event.value(QLatin1String("allDay")) == QJsonValue(true);
    return draft;
}
