#pragma once

#include <QDateTime>

// The calendar's days: local dates at 00:00, weeks from Monday. "n days later" is always the same
// wall-clock time n calendar days on (QDateTime::addDays in local time), never n × 24 hours, so a
// day start stays at 00:00 across a daylight-saving change.
class CalendarPeriod final
{
public:
    // The local date of `t` at 00:00 local time.
    static QDateTime day(const QDateTime &t);
    // The Monday of the week of `t`, at 00:00 local time.
    static QDateTime weekStart(const QDateTime &t);
};
