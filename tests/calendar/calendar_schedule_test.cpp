/*
 * Builds small calendar records by hand, passes them through the calendar's models and sync
 * service, and compares the results with literal values. The helpers at the top make single
 * interventions, surveys and appointments, and scheduleFixture gathers them into one week that the
 * range, count and list tests each build afresh. The other tests call static functions or single
 * records directly. A test with a _data partner runs once per row and fetches that row's columns
 * by name. The expected values assume the process runs on Rome time, because local() builds dates
 * in the process's own zone.
 */
#include "support/rome_time_zone.h"

#include "models/calendar/calendar_appointment.h"
#include "models/calendar/calendar_event_time.h"
#include "models/calendar/calendar_period.h"
#include "models/calendar/calendar_schedule.h"
#include "runner/test_entry.h"
#include "services/calendar/calendar_sync_service.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <ctime>
#include <memory>

namespace {

// Without hour and minute this is local midnight, the form in which the tests write day, week and
// month boundaries.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
}

// The customer's text also serves as the id, so a test can recognise a record by id() or by title.
// An empty optional for the time gives an intervention that has not been placed in the calendar.
Intervention scheduledIntervention(QString customer, QString status, std::optional<QDateTime> at, int minutes = 60)
{
    Intervention::Fields fields;
    fields.id = customer;
    fields.status = std::move(status);
    // Stored in UTC, so the local time spec that entriesOfARange checks has to come from the
    // schedule and not from the input.
    fields.scheduledAt = at ? std::optional<QDateTime>(at->toUTC()) : std::nullopt;
    fields.scheduledDurationMinutes = minutes;
    // An empty customer leaves the name unset instead of setting it to an empty text.
    if (!customer.isEmpty())
        fields.customerName = customer;
    return Intervention(fields);
}

// The Undefined default leaves the duration key out of the row, which differs from a null or a
// zero length. "Sixty" in the fixture relies on this to reach the default duration.
ScheduledSurvey survey(const QString &name, const QString &at, QJsonValue minutes = QJsonValue::Undefined)
{
    QJsonObject row{{"company_name", name}, {"scheduled_at", at}};
    if (!minutes.isUndefined())
        row.insert("scheduled_duration_minutes", minutes);
    return ScheduledSurvey::fromMap(row);
}

// The title is repeated as the record's id, which is why the unreadable list can be checked by the
// same word. Passing Undefined for start or end builds an event without that key.
CalendarAppointment appointment(const QString &title, const QJsonValue &start, const QJsonValue &end,
                                bool allDay = false)
{
    QJsonObject event{{"title", title}, {"allDay", allDay}};
    if (!start.isUndefined())
        event.insert("start", start);
    if (!end.isUndefined())
        event.insert("end", end);
    return CalendarAppointment(QJsonObject{{"id", title}, {"event", event}});
}

// One week of March 2026 in Rome (UTC+1), each day holding the case it shows.
std::unique_ptr<CalendarSchedule> scheduleFixture()
{
    // "Waiting" and "Done" both lack a time and differ in status, so the list of unscheduled
    // interventions must look at the status too. "Cancelled" and "Closed" share a day to show that
    // just one of them is left out.
    QList<Intervention> interventions{
        scheduledIntervention("Nine", "scheduled", local(2026, 3, 2, 9, 0)),      // Mon 09:00-10:00
        scheduledIntervention("Zero", "scheduled", local(2026, 3, 3, 9, 0), 0),   // Tue 09:00, no length
        scheduledIntervention("Cancelled", "cancelled", local(2026, 3, 4, 9, 0)), // Wed
        scheduledIntervention("Closed", "closed", local(2026, 3, 4, 11, 0)),      // Wed
        scheduledIntervention("Rossi", "scheduled", local(2026, 3, 6, 8, 0)),     // Fri, same start as Bianchi
        scheduledIntervention("Waiting", "awaiting_schedule", std::nullopt),
        scheduledIntervention("Done", "closed", std::nullopt),
    };
    // The time texts differ on purpose: with milliseconds, without them, with an offset, and one
    // that is no date. The last must drop out of the entries without disturbing the others.
    QList<ScheduledSurvey> surveys{
        survey("Sixty", "2026-03-05T07:00:00.000Z"),        // Thu 08:00, no length
        survey("Fraction", "2026-03-05T09:00:00Z", 90.7),   // Thu 10:00, 90.7 minutes
        survey("Bianchi", "2026-03-06T08:00:00+01:00", 30), // Fri 08:00
        survey("Unreadable", "domani"),
    };
    // "Shared" runs from 08:00 to 09:00 UTC, so 09:00 to 10:00 in Rome. The all-day end is
    // exclusive: 8 March as the end means the event covers the 7th alone.
    QList<CalendarAppointment> appointments{
        appointment("All day", "2026-03-07", "2026-03-08", true), // Sat
        appointment("Shared", "2026-03-04T08:00:00.000Z", "2026-03-04T09:00:00.000Z"),
        appointment("No end", "2026-03-04T08:00:00.000Z", QJsonValue::Undefined),
        appointment("Bad start", "ieri", "2026-03-04T09:00:00.000Z"),
    };
    return std::make_unique<CalendarSchedule>(interventions, surveys, appointments);
}

QStringList titles(const QList<CalendarEntry> &entries)
{
    QStringList result;
    for (const CalendarEntry &entry : entries)
        result.append(entry.title);
    return result;
}

// Turns a missing time into the word "none", so one text column in a table can expect either an
// instant or a failed read.
QString utcText(const std::optional<QDateTime> &value)
{
    return value ? CalendarEventTime::writeInstant(*value) : QStringLiteral("none");
}

} // namespace

// The planning calendar's time line as pure functions: which entries a range holds, the days and
// periods it works on, the texts it shows, the appointment record and the sync answer.
class CalendarScheduleTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { useRomeTimeZone(); }

private slots:
    void entriesOfARange_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<bool>("interventions");
        QTest::addColumn<bool>("surveys");
        QTest::addColumn<QStringList>("expected");
        // The expected titles come before the two flags here so that the flags can have defaults.
        // The values are still streamed in the order of addColumn, which Qt Test requires.
        const auto rows = [](const char *name, QDateTime from, QDateTime to, QStringList expected,
                             bool interventions = true, bool surveys = true) {
            QTest::newRow(name) << from << to << interventions << surveys << expected;
        };
        // An entry belongs to a range when it starts before the range's end and ends after the
        // range's start. "Nine" ends at 10:00, which is not after 10:00, so it is out.
        rows("ending at the range's start is out", local(2026, 3, 2, 10), local(2026, 3, 2, 11), {});
        rows("a range inside the entry", local(2026, 3, 2, 9, 30), local(2026, 3, 2, 9, 45), {"Nine"});
        rows("starting at the range's end is out", local(2026, 3, 2, 8), local(2026, 3, 2, 9), {});
        // With no length, "Zero" ends at 09:00 as well. That is not after a range start of 09:00,
        // so it is out here, while a range from 08:00 to 10:00 holds it.
        rows("no length, at from", local(2026, 3, 3, 9), local(2026, 3, 3, 10), {});
        rows("no length, inside", local(2026, 3, 3, 8), local(2026, 3, 3, 10), {"Zero"});
        rows("cancelled never, closed still, appointments always", local(2026, 3, 4), local(2026, 3, 5),
             {"Shared", "Closed"});
        // "Sixty" starts at 07:00 UTC, 08:00 in Rome, and with the default length ends at 09:00.
        // The last minute before nine still holds it, and the next row starts exactly at its end.
        rows("survey without length lasts 60", local(2026, 3, 5, 8, 59), local(2026, 3, 5, 9), {"Sixty"});
        rows("survey ended after 60", local(2026, 3, 5, 9), local(2026, 3, 5, 10), {});
        rows("90.7 minutes last 90", local(2026, 3, 5, 11, 29), local(2026, 3, 5, 11, 30), {"Fraction"});
        // The fraction is cut off, not rounded or kept: 10:00 plus 90 minutes is 11:30. Rounding
        // to 91 or keeping 42 seconds would leave the survey in this range.
        rows("90.7 minutes are over at 11:30", local(2026, 3, 5, 11, 30), local(2026, 3, 5, 12), {});
        // Both start at 08:00, and Rossi is an intervention while Bianchi is a survey. The title
        // decides the order, whatever the kind of record or its length.
        rows("equal starts by title", local(2026, 3, 6), local(2026, 3, 7), {"Bianchi", "Rossi"});
        rows("all-day on its day", local(2026, 3, 7), local(2026, 3, 8), {"All day"});
        rows("all-day not on the next", local(2026, 3, 8), local(2026, 3, 9), {});
        // "Shared" stays although interventions are off, because the two filters do not touch
        // appointments. "Closed" and "Rossi" disappear.
        rows("interventions off", local(2026, 3, 4), local(2026, 3, 7), {"Shared", "Sixty", "Fraction", "Bianchi"},
             false, true);
        rows("surveys off", local(2026, 3, 5), local(2026, 3, 7), {"Rossi"}, true, false);
        // The three kinds are merged by start time. Cancelled, undated and unreadable records are
        // absent, and the titles are the plain customer names without the prefix that eventTitle
        // adds.
        rows("the whole week in order", local(2026, 3, 2), local(2026, 3, 9),
             {"Nine", "Zero", "Shared", "Closed", "Sixty", "Fraction", "Bianchi", "Rossi", "All day"});
    }

    void entriesOfARange()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(bool, interventions);
        QFETCH(bool, surveys);
        QFETCH(QStringList, expected);
        const auto schedule = scheduleFixture();
        // The braces fill the filter by position: interventions first, surveys second. Swapping
        // them would still compile, as both are bool.
        const QList<CalendarEntry> entries = schedule->entriesFor(from, to, {interventions, surveys});
        QCOMPARE(titles(entries), expected);
        for (const CalendarEntry &entry : entries) {
            // The flag and the row pointer say the same thing twice and must agree: an entry
            // marked as a survey has a survey row, and one not so marked has none.
            QCOMPARE(entry.survey, entry.surveyRow() != nullptr);
            QCOMPARE(entry.date.timeSpec(), Qt::LocalTime);
        }
    }

    // Wednesday counts "Shared" and "Closed" but not "Cancelled". Friday without surveys leaves
    // "Rossi". The all-day event counts on the 7th and no longer on the 8th, its exclusive end.
    // Without a filter argument both kinds are counted.
    void dayCountsFollowTheFilters()
    {
        const auto schedule = scheduleFixture();
        QCOMPARE(schedule->eventsForDay(QDate(2026, 3, 4)), 2);
        QCOMPARE(schedule->eventsForDay(QDate(2026, 3, 4), {false, true}), 1); // the appointment stays
        QCOMPARE(schedule->eventsForDay(QDate(2026, 3, 6), {true, false}), 1);
        QCOMPARE(schedule->eventsForDay(QDate(2026, 3, 7)), 1);
        QCOMPARE(schedule->eventsForDay(QDate(2026, 3, 8)), 0);
    }

    void interventionLists()
    {
        const auto schedule = scheduleFixture();
        QStringList scheduled;
        for (const Intervention *item : schedule->scheduledInterventions())
            scheduled.append(item->id());
        // The outer parentheses keep the commas inside the braces from being read as separate
        // macro arguments. Closed interventions stay in this list and cancelled ones do not.
        QCOMPARE(scheduled, (QStringList{"Nine", "Zero", "Closed", "Rossi"}));
        // "Done" has no time either, but its closed status keeps it from being offered as work
        // still to be planned.
        QCOMPARE(schedule->unscheduledInterventions().size(), 1);
        QCOMPARE(schedule->unscheduledInterventions().first()->id(), QStringLiteral("Waiting"));
        // Appointments whose times do not read are named for the log, not shown.
        const QStringList unreadable = schedule->unreadableAppointments();
        // QCOMPARE leaves the function when it fails, so the two at() calls below run with both
        // elements present.
        QCOMPARE(unreadable.size(), 2);
        // Checked as a prefix: the text after the colon, the reason, may change without breaking
        // the test. The order is that of the input list.
        QVERIFY(unreadable.at(0).startsWith(QStringLiteral("No end: ")));
        QVERIFY(unreadable.at(1).startsWith(QStringLiteral("Bad start: ")));
    }

    void texts()
    {
        QCOMPARE(CalendarSchedule::date(local(2026, 1, 5, 23, 30)), QStringLiteral("05/01/2026"));
        // 23:30 UTC in January is 00:30 the next day in Rome, so the date shown moves from the 5th
        // to the 6th.
        QCOMPARE(CalendarSchedule::date(QDateTime(QDate(2026, 1, 5), QTime(23, 30), Qt::UTC)),
                 QStringLiteral("06/01/2026")); // local time, not UTC
        QCOMPARE(CalendarSchedule::date(std::nullopt), QStringLiteral("-"));
        QCOMPARE(CalendarSchedule::time(local(2026, 1, 5, 9, 5)), QStringLiteral("09:05"));
        QCOMPARE(CalendarSchedule::time(std::nullopt), QStringLiteral("--:--"));
        // A period within one day shows its times alone. Once the two ends fall on different days,
        // as in the next check, both carry their date.
        QCOMPARE(CalendarSchedule::periodLabel(local(2026, 1, 5, 9), local(2026, 1, 5, 10)),
                 QStringLiteral("09:00 \u2013 10:00"));
        QCOMPARE(CalendarSchedule::periodLabel(local(2026, 1, 5, 23), local(2026, 1, 6, 1)),
                 QStringLiteral("05/01/2026 23:00 \u2013 06/01/2026 01:00"));
        QCOMPARE(CalendarSchedule::status(QStringLiteral("awaiting_schedule")), QStringLiteral("Da programmare"));
        QCOMPARE(CalendarSchedule::status(QStringLiteral("awaiting_validation")), QStringLiteral("Da validare"));
        // A status without a translation is shown as it came, so an unfamiliar value stays visible
        // instead of turning blank.
        QCOMPARE(CalendarSchedule::status(QStringLiteral("on_hold")), QStringLiteral("on_hold"));
    }

    void interventionTexts_data()
    {
        QTest::addColumn<std::optional<QString>>("customer");
        QTest::addColumn<std::optional<QString>>("system");
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<std::optional<QString>>("location");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("place");
        // An empty optional stands for a field that was not set, as opposed to one holding an
        // empty text.
        const std::optional<QString> none;
        QTest::newRow("system location first")
            << std::optional<QString>("Rossi") << std::optional<QString>("Allarme")
            << std::optional<QString>("Via Roma 1") << std::optional<QString>("Via Po 2") << "Morvane - Rossi"
            << "Via Po 2";
        QTest::newRow("no system location: the customer's address")
            << none << std::optional<QString>("Allarme") << std::optional<QString>("Via Roma 1") << none
            << "Morvane - Allarme"
            << "Via Roma 1";
        // The title falls back from customer to system to a fixed word, and the place from system
        // location to customer address to an empty text.
        QTest::newRow("neither") << none << none << none << none << "Morvane - Intervento"
                                 << "";
    }

    void interventionTexts()
    {
        QFETCH(std::optional<QString>, customer);
        QFETCH(std::optional<QString>, system);
        QFETCH(std::optional<QString>, address);
        QFETCH(std::optional<QString>, location);
        QFETCH(QString, title);
        QFETCH(QString, place);
        Intervention::Fields fields;
        fields.customerName = customer;
        fields.systemName = system;
        fields.customerAddress = address;
        fields.systemLocation = location;
        fields.description = QStringLiteral("Sirena");
        // A technician name of blanks counts as missing: the expected description below has no
        // line for it.
        fields.technicianName = QStringLiteral("  ");
        const Intervention item(fields);
        QCOMPARE(CalendarSchedule::eventTitle(item), title);
        QCOMPARE(CalendarSchedule::eventLocation(item), place);
        // The system gets a second line when it is set, as in "Sirena" followed by "Impianto:
        // Allarme". Without one, no empty label or trailing line break may remain.
        QCOMPARE(CalendarSchedule::eventDescription(item),
                 system ? QStringLiteral("Sirena\nImpianto: ") + *system : QStringLiteral("Sirena"));
    }

    void surveyTexts()
    {
        const auto read = [](const QJsonObject &row) { return ScheduledSurvey::fromMap(row); };
        // A company name of blanks does not count as a name, so the first name is used. With no
        // name at all, the next check expects the fixed word.
        QCOMPARE(read({{"company_name", "   "}, {"first_name", "Anna"}}).name(), QStringLiteral("Anna"));
        QCOMPARE(read({}).name(), QStringLiteral("Sopralluogo"));
        QCOMPARE(utcText(read({{"scheduled_at", "2026-03-05T07:00:00Z"}}).scheduledAt()),
                 QStringLiteral("2026-03-05T07:00:00.000Z"));
        // An unreadable time gives an empty optional, just like a missing one, and does not throw.
        // Appointments behave differently: their start() and end() throw.
        QVERIFY(!read({{"scheduled_at", "domani"}}).scheduledAt());
        QVERIFY(!read({}).scheduledAt());
        // A blank address is left out, not joined as an empty part; a reason stored as a number reads as one.
        const ScheduledSurvey placed = read({{"address", " "}, {"city", "Roma"}, {"request", 12}});
        QCOMPARE(placed.location(QStringLiteral(", ")), QStringLiteral("Roma"));
        QCOMPARE(placed.request(), QStringLiteral("12"));
        QCOMPARE(read({{"request", QJsonValue::Null}}).request(), QString());
    }

    // Day starts stay at midnight across the two daylight-saving changes.
    void weeksAcrossDaylightSaving_data()
    {
        QTest::addColumn<QDateTime>("inWeek");
        QTest::addColumn<QDate>("monday");
        // Noon on this Sunday is at UTC+2 while the Monday before it is at UTC+1. In October it is
        // the other way round.
        QTest::newRow("last Sunday of March, after the change") << local(2026, 3, 29, 12) << QDate(2026, 3, 23);
        QTest::newRow("last Sunday of October, after the change") << local(2026, 10, 25, 12) << QDate(2026, 10, 19);
        QTest::newRow("a Monday itself") << local(2026, 3, 30, 0) << QDate(2026, 3, 30);
        // 23:30 UTC is already 01:30 on Monday in Rome, so the local day must be found before
        // stepping back to Monday.
        QTest::newRow("UTC late Sunday is Monday in Rome")
            << QDateTime(QDate(2026, 3, 29), QTime(23, 30), Qt::UTC) << QDate(2026, 3, 30);
    }

    void weeksAcrossDaylightSaving()
    {
        QFETCH(QDateTime, inWeek);
        QFETCH(QDate, monday);
        const QDateTime start = CalendarPeriod::weekStart(inWeek);
        QCOMPARE(start.date(), monday);
        QCOMPARE(start.time(), QTime(0, 0));
        const CalendarSchedule::Period week = CalendarSchedule::currentPeriod(CalendarView::Week, inWeek);
        // The end is the following Monday, exclusive. The March week has 167 hours and the October
        // week 169, so adding 168 hours would land on 01:00 Monday or 23:00 Sunday instead of
        // midnight.
        QCOMPARE(week.to.date(), monday.addDays(7));
        QCOMPARE(week.to.time(), QTime(0, 0));
        for (int i = 0; i < 7; ++i)
            QCOMPARE(start.addDays(i).time(), QTime(0, 0));
        QCOMPARE(CalendarPeriod::day(inWeek).time(), QTime(0, 0));
    }

    void agendaHeading()
    {
        // 1 January 2026 is a Thursday, so the agenda's week begins on Monday 29 December of the
        // year before. The period's end is exclusive, hence the heading's last day is the start
        // plus six days.
        const CalendarSchedule::Period week = CalendarSchedule::currentPeriod(CalendarView::Agenda, local(2026, 1, 1));
        QCOMPARE(CalendarSchedule::date(week.from) + QStringLiteral(" \u2013 ")
                     + CalendarSchedule::date(week.from.addDays(6)),
                 QStringLiteral("29/12/2025 \u2013 04/01/2026"));
        const CalendarSchedule::Period month =
            CalendarSchedule::currentPeriod(CalendarView::Month, local(2026, 3, 29, 12));
        // A month period runs from its first midnight to that of the next month. Here the two ends
        // have different UTC offsets, as summer time starts on the 29th.
        QCOMPARE(month, (CalendarSchedule::Period{local(2026, 3, 1), local(2026, 4, 1)}));
    }

    void periodSteps_data()
    {
        QTest::addColumn<CalendarView>("view");
        QTest::addColumn<QDateTime>("focused");
        QTest::addColumn<QDateTime>("next");
        QTest::addColumn<QDateTime>("previous");
        // Month steps go to the first of the month, so a focus on the 31st needs no matching day
        // in February and cannot skip that month.
        QTest::newRow("month from 31 January")
            << CalendarView::Month << local(2026, 1, 31) << local(2026, 2, 1) << local(2025, 12, 1);
        QTest::newRow("month from December")
            << CalendarView::Month << local(2026, 12, 17) << local(2027, 1, 1) << local(2026, 11, 1);
        // Seven calendar days on, Thursday 26 March becomes Thursday 2 April, still at midnight
        // although the clock change lies between them.
        QTest::newRow("week keeps the weekday")
            << CalendarView::Week << local(2026, 3, 26) << local(2026, 4, 2) << local(2026, 3, 19);
        QTest::newRow("agenda moves a week")
            << CalendarView::Agenda << local(2026, 1, 1) << local(2026, 1, 8) << local(2025, 12, 25);
        // At the limit the focus comes back unchanged, on the 5th and not on the 1st. The step in
        // the other direction still works.
        QTest::newRow("month stops at December 2100")
            << CalendarView::Month << local(2100, 12, 5) << local(2100, 12, 5) << local(2100, 11, 1);
        QTest::newRow("month stops at January 2020")
            << CalendarView::Month << local(2020, 1, 9) << local(2020, 2, 1) << local(2020, 1, 9);
    }

    void periodSteps()
    {
        QFETCH(CalendarView, view);
        QFETCH(QDateTime, focused);
        QFETCH(QDateTime, next);
        QFETCH(QDateTime, previous);
        QCOMPARE(CalendarSchedule::nextFocus(view, focused), next);
        QCOMPARE(CalendarSchedule::previousFocus(view, focused), previous);
    }

    void eventForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("instant"); // "none": not read
        // Midnight of 10 March in Rome is 23:00 UTC on the 9th, so the written instant carries the
        // previous date.
        QTest::newRow("date alone: local midnight") << "2026-03-10"
                                                    << "2026-03-09T23:00:00.000Z";
        QTest::newRow("written form") << "2026-03-10T08:00:00.000Z"
                                      << "2026-03-10T08:00:00.000Z";
        // Six fraction digits are accepted and come out as milliseconds, while the row with seven
        // digits is refused altogether.
        QTest::newRow("six fraction digits") << "2026-03-10T08:00:00.123456Z"
                                             << "2026-03-10T08:00:00.123Z";
        QTest::newRow("one fraction digit") << "2026-03-10T08:00:00.5Z"
                                            << "2026-03-10T08:00:00.500Z";
        QTest::newRow("no fraction") << "2026-03-10T08:00:00Z"
                                     << "2026-03-10T08:00:00.000Z";
        // The offset is subtracted to reach UTC: 10:00 at +02:00 is 08:00. The next row goes the
        // other way, 03:00 at -0500 also giving 08:00.
        QTest::newRow("offset") << "2026-03-10T10:00:00+02:00"
                                << "2026-03-10T08:00:00.000Z";
        QTest::newRow("negative offset without colon") << "2026-03-10T03:00:00-0500"
                                                       << "2026-03-10T08:00:00.000Z";
        QTest::newRow("no zone: local, winter") << "2026-03-10T09:00:00"
                                                << "2026-03-10T08:00:00.000Z";
        // The offset follows the date itself: 09:00 in July is 07:00 UTC, whereas in March, before
        // the change, it is 08:00 UTC.
        QTest::newRow("no zone: local, summer") << "2026-07-10T09:00"
                                                << "2026-07-10T07:00:00.000Z";
        QTest::newRow("seven fraction digits") << "2026-03-10T08:00:00.1234567Z"
                                               << "none";
        QTest::newRow("no such day") << "2026-02-30"
                                     << "none";
        QTest::newRow("Italian form") << "10/03/2026"
                                      << "none";
        // Refused instead of being rolled over to midnight of 11 March.
        QTest::newRow("hour 24") << "2026-03-10T24:00:00Z"
                                 << "none";
        QTest::newRow("empty") << ""
                               << "none";
        QTest::newRow("last year's end in UTC") << "9999-12-31T23:59:59.999Z"
                                                << "9999-12-31T23:59:59.999Z";
        // 23:00 at -05:00 is 04:00 UTC on 1 January of the year 10000, which no longer fits the
        // four-digit year of the written form.
        QTest::newRow("past year 9999 in UTC") << "9999-12-31T23:00:00-05:00"
                                               << "none";
        // Rome lies east of Greenwich, so half past midnight on the first day of year one falls
        // before that year in UTC.
        QTest::newRow("no zone: before year one in UTC") << "0001-01-01T00:30"
                                                         << "none";
        // On that night clocks go from 02:00 straight to 03:00, so 02:30 does not exist. It is
        // refused, not moved to a neighbouring hour.
        QTest::newRow("no zone: skipped by the change to summer time") << "2026-03-29T02:30"
                                                                      << "none";
        // Here clocks went from 00:00 to 01:00. A date alone still names a real day, so it reads
        // as 01:00 summer time, 23:00 UTC the evening before, where a skipped clock time would be
        // refused.
        QTest::newRow("date alone: midnight skipped, the day's first hour") << "1966-05-22"
                                                                           << "1966-05-21T23:00:00.000Z";
    }

    void eventForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, instant);
        const std::optional<QDateTime> read = CalendarEventTime::read(text);
        QCOMPARE(utcText(read), instant);
        // Whatever zone the text named, the result is handed back in local time.
        if (read)
            QCOMPARE(read->timeSpec(), Qt::LocalTime);
    }

    // The C library resolves a repeated local hour by the conversion before it; a floating time
    // from another calendar must read as one instant all the same.
    void repeatedHourReadsAsOneInstant()
    {
        // 02:30 happens twice on 25 October 2026, at 00:30 and at 01:30 UTC. The later one, in
        // winter time, is expected after a summer conversion as well as after a winter one.
        for (const QDateTime &before : {local(2026, 7, 1, 12), local(2026, 1, 1, 12)}) {
            // The call matters more than the comparison: it makes a local conversion run just
            // before the read below.
            QVERIFY(before.toMSecsSinceEpoch() > 0);
            QCOMPARE(utcText(CalendarEventTime::read(QStringLiteral("2026-10-25T02:30"))),
                     QStringLiteral("2026-10-25T01:30:00.000Z"));
        }
    }

    void appointmentsWrittenAndReadBack()
    {
        // An all-day event of 10 March: the exclusive end is the 11th.
        const CalendarAppointment day = appointment("Fiera", CalendarEventTime::writeDate(QDate(2026, 3, 10)),
                                                    CalendarEventTime::writeDate(QDate(2026, 3, 11)), true);
        QCOMPARE(day.event().value("start").toString(), QStringLiteral("2026-03-10"));
        QCOMPARE(day.event().value("end").toString(), QStringLiteral("2026-03-11"));
        // The date-only end reads back as local midnight of the 11th, so the event spans the whole
        // of the 10th.
        QCOMPARE(day.end(), local(2026, 3, 11));
        QVERIFY(day.allDay());
        // 09:00-10:30 in Rome on a winter day is written one hour earlier in UTC.
        const QString start = CalendarEventTime::writeInstant(local(2026, 3, 10, 9));
        const QString end = CalendarEventTime::writeInstant(local(2026, 3, 10, 10, 30));
        QCOMPARE(start, QStringLiteral("2026-03-10T08:00:00.000Z"));
        QCOMPARE(end, QStringLiteral("2026-03-10T09:30:00.000Z"));
        const CalendarAppointment timed = appointment("Riunione", start, end);
        // QDateTime compares instants, so this proves that the UTC text and the Rome time name the
        // same moment.
        QCOMPARE(timed.start(), local(2026, 3, 10, 9));
        QCOMPARE(timed.end(), local(2026, 3, 10, 10, 30));
        QVERIFY(!timed.allDay());
    }

    void appointmentFields()
    {
        const auto of = [](QJsonObject event) { return CalendarAppointment(QJsonObject{{"event", event}}); };
        // A null or missing title gets the default word, while a title that is present but empty
        // stays empty.
        QCOMPARE(of({{"title", QJsonValue::Null}}).title(), QStringLiteral("Appuntamento"));
        QCOMPARE(of({}).title(), QStringLiteral("Appuntamento"));
        QCOMPARE(of({{"title", ""}}).title(), QString());
        // The text "true" is not taken as a boolean, so this event counts as timed.
        QVERIFY(!of({{"allDay", "true"}}).allDay());
        // A value of the wrong type, a missing end and an event that is no object are reported by
        // an exception instead of yielding an invalid date or an empty object.
        QVERIFY_THROWS_EXCEPTION(FormatException, of({{"start", 12}}).start());
        QVERIFY_THROWS_EXCEPTION(FormatException, of({}).end());
        QVERIFY_THROWS_EXCEPTION(FormatException, CalendarAppointment(QJsonObject{{"event", "x"}}).event());
    }

    void deletedAppointmentsDropped()
    {
        const auto row = [](QString id, QJsonValue deleted) {
            QJsonObject event{{"title", id}};
            if (!deleted.isUndefined())
                event.insert("deleted", deleted);
            return QJsonObject{{"id", id}, {"event", event}};
        };
        // Only a boolean true drops a row. False, a missing key and the text "true" all keep it,
        // and the kept rows stay in their order.
        const QList<QJsonObject> kept = CalendarSyncService::keptAppointments(
            {row("true", true), row("false", false), row("missing", QJsonValue::Undefined), row("text", "true")});
        QStringList ids;
        for (const QJsonObject &item : kept)
            ids.append(item.value("id").toString());
        QCOMPARE(ids, (QStringList{"false", "missing", "text"}));
        // A record without an event is an error for the whole call, not a row to be skipped
        // quietly.
        QVERIFY_THROWS_EXCEPTION(FormatException, CalendarSyncService::keptAppointments({QJsonObject{{"id", "x"}}}));
    }

    void syncAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: fails with "sync_failed"
        // Several conditions can hold at once and the first one wins: pending before conflicts,
        // then conflicts before skipped, as the next row shows with both counts set.
        QTest::newRow("pending first")
            << 200 << QByteArray("{\"pending\": true, \"conflicts\": 2}")
            << "Sincronizzazione avviata. Le operazioni rimanenti proseguiranno al prossimo ciclo.";
        QTest::newRow("conflicts")
            << 200 << QByteArray("{\"pending\": false, \"conflicts\": 2, \"skipped\": 3}")
            << "Sincronizzazione eseguita. Alcune modifiche richiedono una scelta nella sezione Conflitti.";
        // The count from the answer becomes part of the text. The missing pending key is read as
        // not pending.
        QTest::newRow("skipped 3")
            << 200 << QByteArray("{\"conflicts\": 0, \"skipped\": 3}")
            << "Sincronizzazione completata. 3 eventi ricorrenti, riunioni o eventi non supportati "
               "restano gestiti nel calendario di origine.";
        // A null error is the same as no error. With nothing pending, in conflict or skipped, the
        // plain completion text is left.
        QTest::newRow("error null") << 200 << QByteArray("{\"error\": null}") << "Sincronizzazione completata.";
        QTest::newRow("error text") << 200 << QByteArray("{\"error\": \"quota\"}") << "";
        // The body alone would give the pending message, so the status has to be able to fail the
        // answer by itself.
        QTest::newRow("status 500") << 500 << QByteArray("{\"pending\": true}") << "";
        // A count sent as text is refused instead of being converted or taken as zero.
        QTest::newRow("conflicts not a number") << 200 << QByteArray("{\"conflicts\": \"2\"}") << "";
        QTest::newRow("not an object") << 200 << QByteArray("[]") << "";
    }

    void syncAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const QJsonDocument document = QJsonDocument::fromJson(body);
        // An array body is passed on as an array, so the refusal of anything but an object is
        // tested in syncMessage and not here.
        const QJsonValue answer = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        if (message.isEmpty()) {
            // Written out instead of using the exception macro because the message is checked as
            // well as the type.
            try {
                CalendarSyncService::syncMessage(status, answer);
                // Reached when no exception came. Without it, a bad answer that was accepted would
                // let the row pass.
                QFAIL("the answer was taken");
            } catch (const StateException &failure) {
                QCOMPARE(failure.message(), QStringLiteral("sync_failed"));
            }
            return;
        }
        QCOMPARE(CalendarSyncService::syncMessage(status, answer), message);
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file,
// and it must come after the class definition.
MORVANE_TEST_GUILESS_MAIN(CalendarScheduleTest)
#include "calendar_schedule_test.moc"
