/*
 * Turns three lists of rows into three sorted time lines, once, in the constructor, and answers
 * range queries from them. entriesFor runs collect on the time lines its filters let in, then
 * sorts the gathered entries together. Those entries point into the lists the schedule owns, so
 * they must not outlive it. The static functions use no loaded data: they step the shown period
 * and build the texts.
 */
#include "models/calendar/calendar_schedule.h"

#include "models/calendar/calendar_period.h"
#include "models/interventions/intervention_status.h"
#include "utils/app_exception.h"

#include <QJsonValue>
#include <QStringList>

#include <algorithm>

namespace {

// Treats no value, an empty text and white space alone alike. Callers dereference the optional
// once this returns true.
bool present(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}

} // namespace

const QDate CalendarSchedule::kFirstDay(2020, 1, 1);
const QDate CalendarSchedule::kLastDay(2100, 12, 31);

// Has to run after the last span is added, because collect relies on both the order and longestMs.
void CalendarSchedule::Timeline::sort()
{
    // Stable, so spans with the same start and title keep the order in which their rows were
    // loaded.
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) {
        if (a.startMs != b.startMs)
            return a.startMs < b.startMs;
        return a.title < b.title;
    });
    // The maximum grows from 0, so a span that ended before its start could not make it negative.
    for (const Span &span : spans)
        longestMs = std::max(longestMs, span.endMs - span.startMs);
}

CalendarSchedule::CalendarSchedule() = default;

// The lists move into the members before any span is built, so a span's index refers to the
// schedule's own list. Nothing here may reorder or shorten those lists afterwards, or the indexes
// would name other rows.
CalendarSchedule::CalendarSchedule(QList<Intervention> interventions, QList<ScheduledSurvey> surveys,
                                   QList<CalendarAppointment> appointments)
    : m_interventions(std::move(interventions))
    , m_surveys(std::move(surveys))
    , m_appointments(std::move(appointments))
{
    for (qsizetype i = 0; i < m_interventions.size(); ++i) {
        const Intervention &intervention = m_interventions.at(i);
        // Rows skipped here stay in m_interventions, so `i` still matches the list and
        // interventions() still returns them.
        if (!intervention.scheduledAt() || intervention.status() == InterventionStatus::kCancelled)
            continue;
        const QDateTime start = intervention.scheduledAt()->toLocalTime();
        const QDateTime end = intervention.scheduledEndAt()->toLocalTime();
        m_interventionTimes.spans.push_back({start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch(), start, end,
                                             intervention.customerName().value_or(QStringLiteral("Cliente")),
                                             int(i)});
    }
    for (qsizetype i = 0; i < m_surveys.size(); ++i) {
        const ScheduledSurvey &survey = m_surveys.at(i);
        const std::optional<QDateTime> start = survey.scheduledAt();
        if (!start)
            continue;
        // Widened before the multiplication: 40,000,000 minutes are 2,400,000,000 seconds, more
        // than an int holds.
        const QDateTime end = start->addSecs(qint64(survey.durationMinutes()) * 60);
        m_surveyTimes.spans.push_back(
            {start->toMSecsSinceEpoch(), end.toMSecsSinceEpoch(), *start, end, survey.name(), int(i)});
    }
    for (qsizetype i = 0; i < m_appointments.size(); ++i) {
        const CalendarAppointment &appointment = m_appointments.at(i);
        // Both times are read before the span is added, so an appointment whose end fails leaves
        // no half-made span behind. It stays in m_appointments, which keeps later indexes right.
        try {
            const QDateTime start = appointment.start();
            const QDateTime end = appointment.end();
            m_appointmentTimes.spans.push_back(
                {start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch(), start, end, appointment.title(), int(i)});
        } catch (const AppException &unreadable) {
            // Written by another calendar: the rest of the time line still shows.
            m_unreadable.append(appointment.row().value(QLatin1String("id")).toString() + QStringLiteral(": ")
                                + unreadable.message());
        }
    }
    m_interventionTimes.sort();
    m_surveyTimes.sort();
    m_appointmentTimes.sort();
}

// Appends the entries of one time line that overlap the range. `source` tells which list the
// span's index belongs to, and must match `timeline`.
void CalendarSchedule::collect(const Timeline &timeline, Source source, qint64 fromMs, qint64 toMs,
                               QList<CalendarEntry> &entries) const
{
    // A span still running at `fromMs` cannot have started more than longestMs before it. With a
    // longest span of 3 hours and a range from 10:00, the search begins at 07:00: a span from
    // 07:30 to 09:00 is then passed over below, one from 08:30 to 10:30 is kept.
    const qint64 earliest = fromMs - timeline.longestMs;
    auto it = std::lower_bound(timeline.spans.begin(), timeline.spans.end(), earliest,
                               [](const Span &span, qint64 value) { return span.startMs < value; });
    // The spans are sorted by start, so the first one at or after `toMs` ends the scan.
    for (; it != timeline.spans.end() && it->startMs < toMs; ++it) {
        // Ends are exclusive: an event that finishes at 00:00 does not show on the day that begins
        // then.
        if (it->endMs <= fromMs)
            continue;
        CalendarEntry entry;
        entry.date = it->start;
        entry.end = it->end;
        entry.title = it->title;
        switch (source) {
        case Source::Intervention:
            // The address of the list's own element, not of a copy: this is why the schedule
            // cannot be copied.
            entry.item = &m_interventions.at(it->index);
            break;
        case Source::Survey:
            entry.item = &m_surveys.at(it->index);
            entry.survey = true;
            break;
        case Source::Appointment:
            entry.item = &m_appointments.at(it->index);
            break;
        }
        entries.append(std::move(entry));
    }
}

QList<CalendarEntry> CalendarSchedule::entriesFor(const QDateTime &from, const QDateTime &to, Filters filters) const
{
    const qint64 fromMs = from.toMSecsSinceEpoch();
    const qint64 toMs = to.toMSecsSinceEpoch();
    QList<CalendarEntry> entries;
    if (filters.interventions)
        collect(m_interventionTimes, Source::Intervention, fromMs, toMs, entries);
    if (filters.surveys)
        collect(m_surveyTimes, Source::Survey, fromMs, toMs, entries);
    collect(m_appointmentTimes, Source::Appointment, fromMs, toMs, entries);
    // Each time line arrives sorted, but one after the other, so they still need a common order.
    // Being stable, the sort leaves entries with equal start and title as interventions, then
    // surveys, then appointments.
    std::stable_sort(entries.begin(), entries.end(), [](const CalendarEntry &a, const CalendarEntry &b) {
        if (a.date != b.date)
            return a.date < b.date;
        return a.title < b.title;
    });
    return entries;
}

int CalendarSchedule::eventsForDay(QDate day, Filters filters) const
{
    const QDateTime start(day, QTime(0, 0), Qt::LocalTime);
    // An entry that runs past midnight counts on each day it touches: one from 23:00 to 01:00 adds
    // one to both days.
    return int(entriesFor(start, start.addDays(1), filters).size());
}

QList<const Intervention *> CalendarSchedule::scheduledInterventions() const
{
    QList<const Intervention *> scheduled;
    for (const Intervention &intervention : m_interventions)
        if (intervention.scheduledAt() && intervention.status() != InterventionStatus::kCancelled)
            scheduled.append(&intervention);
    // The comparison dereferences scheduledAt() unchecked, which holds because the loop above
    // admits only rows that have a time.
    std::stable_sort(scheduled.begin(), scheduled.end(), [](const Intervention *a, const Intervention *b) {
        return *a->scheduledAt() < *b->scheduledAt();
    });
    return scheduled;
}

QList<const Intervention *> CalendarSchedule::unscheduledInterventions() const
{
    QList<const Intervention *> unscheduled;
    for (const Intervention &intervention : m_interventions)
        if (!intervention.scheduledAt() && intervention.status() != InterventionStatus::kClosed
            && intervention.status() != InterventionStatus::kCancelled)
            unscheduled.append(&intervention);
    return unscheduled;
}

CalendarSchedule::Period CalendarSchedule::currentPeriod(CalendarView view, const QDateTime &focusedDay)
{
    if (view == CalendarView::Month) {
        const QDate day = focusedDay.toLocalTime().date();
        // Starting from day 1 keeps addMonths from shortening the date, as it would from the 31st.
        // Any moment of March 2026 gives 1 March up to 1 April.
        const QDateTime first(QDate(day.year(), day.month(), 1), QTime(0, 0), Qt::LocalTime);
        return {first, first.addMonths(1)};
    }
    const QDateTime monday = CalendarPeriod::weekStart(focusedDay);
    return {monday, monday.addDays(7)};
}

// Week and agenda keep the weekday and wall-clock time and have no limit. For the month view the
// period's exclusive end already is the first of the next month.
QDateTime CalendarSchedule::nextFocus(CalendarView view, const QDateTime &focusedDay)
{
    if (view != CalendarView::Month)
        return focusedDay.addDays(7);
    const QDateTime next = currentPeriod(view, focusedDay).to;
    // From December 2100 the next month starts on 1 January 2101, past kLastDay, so the focus
    // comes back unchanged.
    return next.date() > kLastDay ? focusedDay : next;
}

QDateTime CalendarSchedule::previousFocus(CalendarView view, const QDateTime &focusedDay)
{
    if (view != CalendarView::Month)
        return focusedDay.addDays(-7);
    const QDateTime previous = currentPeriod(view, focusedDay).from.addMonths(-1);
    // From January 2020 the step would reach 1 December 2019, before kFirstDay, so the focus stays
    // where it is.
    return previous.date() < kFirstDay ? focusedDay : previous;
}

QString CalendarSchedule::date(const std::optional<QDateTime> &value)
{
    if (!value)
        return QStringLiteral("-");
    const QDate day = value->toLocalTime().date();
    return QStringLiteral("%1/%2/%3")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.year());
}

QString CalendarSchedule::time(const std::optional<QDateTime> &value)
{
    if (!value)
        return QStringLiteral("--:--");
    return value->toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString CalendarSchedule::periodLabel(const QDateTime &start, const QDateTime &end)
{
    const QString dash = QStringLiteral(" \u2013 ");
    // An end at midnight belongs to the next date, so 22:00 to 00:00 takes the long form with both
    // dates.
    if (start.toLocalTime().date() == end.toLocalTime().date())
        return time(start) + dash + time(end);
    return date(start) + QLatin1Char(' ') + time(start) + dash + date(end) + QLatin1Char(' ') + time(end);
}

QString CalendarSchedule::status(const QString &code)
{
    if (code == InterventionStatus::kAwaitingSchedule)
        return QStringLiteral("Da programmare");
    if (code == InterventionStatus::kScheduled)
        return QStringLiteral("Programmato");
    if (code == InterventionStatus::kInProgress)
        return QStringLiteral("In corso");
    if (code == InterventionStatus::kAwaitingValidation)
        return QStringLiteral("Da validare");
    if (code == InterventionStatus::kClosed)
        return QStringLiteral("Chiuso");
    if (code == InterventionStatus::kCancelled)
        return QStringLiteral("Annullato");
    // A code without a label here is shown as it came rather than hidden.
    return code;
}

// Prefers the customer's name, then the system's name, then a fixed word when neither has a value.
QString CalendarSchedule::eventTitle(const Intervention &intervention)
{
    return QStringLiteral("Morvane - ")
        + intervention.customerName().value_or(intervention.systemName().value_or(QStringLiteral("Intervento")));
}

// Blank parts add no line, so the text has no empty label, and it is empty when all three parts
// are blank. The description is trimmed only for the test and goes in as written.
QString CalendarSchedule::eventDescription(const Intervention &intervention)
{
    QStringList lines;
    if (!intervention.description().trimmed().isEmpty())
        lines.append(intervention.description());
    if (present(intervention.systemName()))
        lines.append(QStringLiteral("Impianto: ") + *intervention.systemName());
    if (present(intervention.technicianName()))
        lines.append(QStringLiteral("Tecnico: ") + *intervention.technicianName());
    return lines.join(QLatin1Char('\n'));
}

// The system's own location wins unless it is blank; the customer's address stands in for it.
QString CalendarSchedule::eventLocation(const Intervention &intervention)
{
    if (present(intervention.systemLocation()))
        return *intervention.systemLocation();
    return intervention.customerAddress().value_or(QString());
}
