/*
 * Cuts instants down to local midnights, from which callers can step by whole days.
 */
#include "models/calendar/calendar_period.h"

QDateTime CalendarPeriod::day(const QDateTime &t)
{
    return QDateTime(t.toLocalTime().date(), QTime(0, 0), Qt::LocalTime);
}

QDateTime CalendarPeriod::weekStart(const QDateTime &t)
{
    const QDateTime start = day(t);
    // Qt numbers Monday 1, so a Wednesday (3) goes back 2 days.
    return start.addDays(-(start.date().dayOfWeek() - 1));
}
