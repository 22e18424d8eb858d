#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// The two forms a shared appointment's "start" and "end" take: a local calendar date
// ("2026-03-10", an all-day event) or a UTC instant with milliseconds ("2026-03-10T08:00:00.000Z").
// Every conversion between local time and UTC is spelled out here.
namespace CalendarEventTime {

// A date alone is local midnight of that date (the day's first moment where a change of time
// skips midnight); "Z" or a numeric offset ("+01:00", "+0100") is that instant; no zone is local
// time (in an hour the autumn change repeats, its second, standard-time occurrence). Seconds and
// 0 to 6 fraction digits are optional (digits past the milliseconds are dropped). The answer is
// in local time; none for any other text, for a local time a change of time skips, and for an
// instant outside the years 1 to 9999 in UTC (writeInstant could not write it back).
std::optional<QDateTime> read(const QString &text);
// "2026-03-10".
QString writeDate(QDate date);
// The instant in UTC, "2026-03-10T08:00:00.000Z", whatever zone `value` carries.
QString writeInstant(const QDateTime &value);

} // namespace CalendarEventTime
