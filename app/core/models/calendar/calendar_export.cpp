/*
 * Converts calendar entries into the events that CalendarIcs::encode writes. events() picks the
 * conversion by what each entry points to, and interventionEvent() does it for a single
 * intervention. dropTimeless() then has to run before encoding, because encode throws on an event
 * that does not end after its start.
 */
#include "models/calendar/calendar_export.h"

#include "models/calendar/calendar_schedule.h"

#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace CalendarExport {

QString valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QString();
    // Numbers and booleans become their text, so 12 reads as "12".
    return value.toVariant().toString();
}

CalendarIcsEvent interventionEvent(const Intervention &intervention)
{
    // Without a planned start both times are the same invalid value, and without a planned end the
    // end equals the start; in either case dropTimeless() removes the event.
    const QDateTime start = intervention.scheduledAt().value_or(QDateTime());
    return CalendarIcsEvent{.uid = intervention.id() + QStringLiteral("@morvane"),
                            .start = start,
                            .end = intervention.scheduledEndAt().value_or(start),
                            .summary = CalendarSchedule::eventTitle(intervention),
                            .description = CalendarSchedule::eventDescription(intervention),
                            .location = CalendarSchedule::eventLocation(intervention),
                            .allDay = false};
}

// An appointment whose row holds no event map throws FormatException out of the loop, so the
// caller gets no list rather than a partial one.
QList<CalendarIcsEvent> events(const QList<CalendarEntry> &entries)
{
    QList<CalendarIcsEvent> events;
    for (const CalendarEntry &entry : entries) {
        if (const Intervention *intervention = entry.intervention()) {
            // The times come from the intervention itself, not from the entry's date and end as in
            // the other two branches.
            events.append(interventionEvent(*intervention));
        } else if (const CalendarAppointment *appointment = entry.appointment()) {
            // The application's own editor always stores both texts; another writer's missing
            // ones are written empty.
            const QJsonObject event = appointment->event();
            events.append({.uid = appointment->row().value("id").toString() + QStringLiteral("@morvane"),
                           .start = entry.date,
                           .end = entry.end,
                           .summary = appointment->title(),
                           .description = valueText(event.value("description")),
                           .location = valueText(event.value("location")),
                           .allDay = appointment->allDay()});
        } else if (const ScheduledSurvey *survey = entry.surveyRow()) {
            // The prefix keeps a survey's UID apart from that of an intervention with the same id:
            // "survey-12@morvane" against "12@morvane".
            events.append({.uid = QStringLiteral("survey-") + survey->id() + QStringLiteral("@morvane"),
                           .start = entry.date,
                           .end = entry.end,
                           .summary = QStringLiteral("Morvane - Sopralluogo - ") + entry.title,
                           .description = survey->request(),
                           .location = survey->location(QStringLiteral(", ")),
                           .allDay = false});
        }
    }
    return events;
}

qsizetype dropTimeless(QList<CalendarIcsEvent> &events)
{
    // An intervention planned for 0 minutes has no end after its start.
    const auto timeless = std::remove_if(events.begin(), events.end(), [](const CalendarIcsEvent &event) {
        // Compares instants in milliseconds, the same test encode applies, so what stays here
        // passes there. An event from 09:00 to 09:00 goes; one that lasts a single millisecond
        // stays.
        return !(event.start.toMSecsSinceEpoch() < event.end.toMSecsSinceEpoch());
    });
    // remove_if has moved the kept events to the front in their order and returned the end of
    // them: with 2 of 5 timeless, that is position 3, and 5 - 3 gives 2. Counted before erase,
    // which shortens the list and invalidates the iterator.
    const qsizetype dropped = events.end() - timeless;
    events.erase(timeless, events.end());
    return dropped;
}

} // namespace CalendarExport
