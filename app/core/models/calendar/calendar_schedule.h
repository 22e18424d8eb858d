#pragma once

#include "models/calendar/calendar_appointment.h"
#include "models/calendar/calendar_entry.h"
#include "models/calendar/scheduled_survey.h"
#include "models/interventions/intervention.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The calendar's three views, in the order their chips show.
enum class CalendarView { Month, Week, Agenda };

// Which kinds of entries the calendar shows; appointments always are.
struct CalendarFilters
{
    bool interventions = true;
    bool surveys = true;
};

// What the planning calendar loaded, as one time line: scheduled interventions, scheduled site
// surveys and shared appointments, and the texts that describe them. Every start and end is
// read once, when the schedule is made; a range is then found by binary search over the sorted
// starts, so the month grid's 42 cells and the week's columns cost little with many rows.
// Entries point into the schedule: it is neither copied nor moved.
class CalendarSchedule final
{
public:
    using Filters = CalendarFilters;

    // From a start up to an exclusive end.
    struct Period
    {
        QDateTime from;
        QDateTime to;
        bool operator==(const Period &) const = default;
    };

    // The month view's range: the period buttons stop at its first and last month.
    static const QDate kFirstDay;
    static const QDate kLastDay;

    CalendarSchedule();
    CalendarSchedule(QList<Intervention> interventions, QList<ScheduledSurvey> surveys,
                     QList<CalendarAppointment> appointments);
    CalendarSchedule(const CalendarSchedule &) = delete;
    CalendarSchedule &operator=(const CalendarSchedule &) = delete;

    const QList<Intervention> &interventions() const { return m_interventions; }
    const QList<ScheduledSurvey> &surveys() const { return m_surveys; }
    const QList<CalendarAppointment> &appointments() const { return m_appointments; }

    // The entries that start before `to` and end after `from`, by start, equal starts by title
    // (code unit by code unit). Appointments are always in; the filters take out interventions
    // or surveys as a whole.
    QList<CalendarEntry> entriesFor(const QDateTime &from, const QDateTime &to, Filters filters = {}) const;
    // The entries of the local calendar date `day`.
    int eventsForDay(QDate day, Filters filters = {}) const;
    // The appointments left out because their start or end does not read: "id: reason" each.
    const QStringList &unreadableAppointments() const { return m_unreadable; }
    // With a scheduled time and not cancelled, by scheduled time.
    QList<const Intervention *> scheduledInterventions() const;
    // Without a scheduled time, neither closed nor cancelled, in the order loaded.
    QList<const Intervention *> unscheduledInterventions() const;

    // Month: the month of `focusedDay`; week and agenda: its week from Monday.
    static Period currentPeriod(CalendarView view, const QDateTime &focusedDay);
    // The first day of the next or previous month (within the month range), or 7 days on or back.
    static QDateTime nextFocus(CalendarView view, const QDateTime &focusedDay);
    static QDateTime previousFocus(CalendarView view, const QDateTime &focusedDay);

    // "05/01/2026" in local time; "-" without a value.
    static QString date(const std::optional<QDateTime> &value);
    // "09:05" in local time; "--:--" without a value.
    static QString time(const std::optional<QDateTime> &value);
    // "09:00 – 10:00" on one day, else "05/01/2026 09:00 – 06/01/2026 10:00".
    static QString periodLabel(const QDateTime &start, const QDateTime &end);
    // The calendar's own labels: "awaiting_schedule" reads "Da programmare" here.
    static QString status(const QString &code);
    static QString eventTitle(const Intervention &intervention);
    static QString eventDescription(const Intervention &intervention);
    static QString eventLocation(const Intervention &intervention);

private:
    struct Span
    {
        qint64 startMs;
        qint64 endMs;
        QDateTime start;
        QDateTime end;
        QString title;
        int index;
    };
    struct Timeline
    {
        std::vector<Span> spans; // by start, then title
        qint64 longestMs = 0;    // no span lasts longer: how far before a range one may start
        void sort();
    };
    enum class Source { Intervention, Survey, Appointment };

    void collect(const Timeline &timeline, Source source, qint64 fromMs, qint64 toMs,
                 QList<CalendarEntry> &entries) const;

    QList<Intervention> m_interventions;
    QList<ScheduledSurvey> m_surveys;
    QList<CalendarAppointment> m_appointments;
    Timeline m_interventionTimes;
    Timeline m_surveyTimes;
    Timeline m_appointmentTimes;
    QStringList m_unreadable;
};
