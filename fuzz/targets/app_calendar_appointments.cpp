// Shared appointments as the planning calendar reads them: a `calendar_entries` row, or a list of
// them, written by other members' applications and by the backend from linked calendars. What
// must hold: a row's times read or the row is listed as unreadable, never both nor neither; a
// time read is a valid local time that, written back, reads as the same instant (a date as the
// same date); the calendar's time line finds every readable appointment in a range around it.
#include "app_support.h"
#include "fuzz_input.h"

#include "models/calendar/calendar_appointment.h"
#include "models/calendar/calendar_event_text.h"
#include "models/calendar/calendar_event_time.h"
#include "models/calendar/calendar_schedule.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <ctime>
#include <limits>

namespace {

// The application runs where the company is; Rome's changes of time put hours that do not exist,
// and some that exist twice, into the conversions.
void useCompanyTimeZone()
{
    static const bool set = [] {
        if (qEnvironmentVariableIsEmpty("TZ")) {
            qputenv("TZ", "Europe/Rome");
            tzset();
        }
        return true;
    }();
    (void)set;
}

void checkTime(const QString &text)
{
    const std::optional<QDateTime> read = CalendarEventTime::read(text);
    if (!read)
        return;
    fuzz::check(read->isValid() && read->timeSpec() == Qt::LocalTime, "a time read is a valid local time",
                text.toStdString());
    static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (dateOnly.match(text).hasMatch()) {
        fuzz::check(CalendarEventTime::writeDate(read->date()) == text, "a date writes back as itself",
                    text.toStdString());
        return;
    }
    const QString written = CalendarEventTime::writeInstant(*read);
    const std::optional<QDateTime> again = CalendarEventTime::read(written);
    fuzz::check(again && again->toMSecsSinceEpoch() == read->toMSecsSinceEpoch(),
                "an instant written back reads as the same instant", (text + QStringLiteral(" / ") + written).toStdString());
}

void checkAppointments(const QList<QJsonObject> &rows)
{
    QList<CalendarAppointment> appointments;
    int readable = 0;
    qint64 earliest = std::numeric_limits<qint64>::max();
    qint64 latest = std::numeric_limits<qint64>::min();
    for (const QJsonObject &row : rows) {
        const CalendarAppointment appointment(row);
        const QJsonObject event = row.value(QStringLiteral("event")).toObject();
        for (const char *key : {"start", "end"})
            checkTime(event.value(QLatin1String(key)).toString());
        CalendarEventText::describe(event);
        try {
            // Each throws when the row holds no event map.
            appointment.title();
            appointment.allDay();
            const QDateTime start = appointment.start();
            const QDateTime end = appointment.end();
            ++readable;
            earliest = std::min(earliest, std::min(start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch()));
            latest = std::max(latest, std::max(start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch()));
        } catch (const AppException &) {
            // Left out of the calendar, and named in its log.
        }
        appointments.append(appointment);
    }
    const CalendarSchedule schedule({}, {}, appointments);
    fuzz::check(readable + schedule.unreadableAppointments().size() == rows.size(),
                "an appointment is either on the time line or named unreadable");
    if (readable == 0)
        return;
    // An appointment whose end comes before its start still covers its start's moment.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(earliest - 1);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(latest + 1);
    const QList<CalendarEntry> entries = schedule.entriesFor(from, to);
    if (entries.size() != readable)
        fuzz::fail("every readable appointment is on the time line",
                   (from.toString(Qt::ISODateWithMs) + QStringLiteral(" - ") + to.toString(Qt::ISODateWithMs)
                    + QStringLiteral(": %1 of %2").arg(entries.size()).arg(readable))
                       .toStdString());
    for (const CalendarEntry &entry : entries)
        fuzz::check(entry.appointment() != nullptr, "only appointments are on an appointments' time line");
    for (qsizetype i = 1; i < entries.size(); ++i)
        fuzz::check(!(entries.at(i).date < entries.at(i - 1).date), "the time line is in order of start");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    useCompanyTimeZone();
    QJsonParseError error;
    const QJsonDocument answer = QJsonDocument::fromJson(fuzz::bytes(fuzz::text(data, size)), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    QList<QJsonObject> rows;
    if (answer.isObject())
        rows.append(answer.object());
    for (const QJsonValue &row : answer.array())
        rows.append(row.toObject());
    checkAppointments(rows);
    return 0;
}
