#include "models/calendar/calendar_event_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

// A local time a change of time skips is no time. An instant is written in UTC with a four-digit
// year: one outside the years 1 to 9999 there (a late evening of 9999 west of Greenwich) would be
// written in a form nobody reads back.
std::optional<QDateTime> writableInstant(const QDateTime &value)
{
    if (!value.isValid())
        return std::nullopt;
    const int year = value.toUTC().date().year();
    if (year < 1 || year > 9999)
        return std::nullopt;
    return value;
}

} // namespace

namespace CalendarEventTime {

std::optional<QDateTime> read(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})"
        "(?:T(\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,6}))?)?(Z|[+-]\\d{2}(?::?\\d{2})?)?)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    // Local times go through the system's zone, not the C library's local time: that resolves an
    // hour the autumn change repeats by whichever conversion came before, so the same text would
    // read as two instants an hour apart.
    const QTimeZone local = QTimeZone::systemTimeZone();
    if (!match.hasCaptured(4)) {
        // A day whose midnight a change of time skips (Rome's in the late 1960s) starts at the
        // first moment it has.
        const QDateTime start = date.startOfDay(local);
        return start.isValid() ? std::optional<QDateTime>(start.toLocalTime()) : std::nullopt;
    }
    int millis = 0;
    if (match.hasCaptured(7))
        millis = (match.captured(7) + QStringLiteral("00")).left(3).toInt();
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.hasCaptured(6) ? match.captured(6).toInt() : 0;
    const QTime time(hour, minute, second, millis);
    if (!time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    if (zone.isEmpty())
        return writableInstant(QDateTime(date, time, local).toLocalTime());
    int offsetSeconds = 0;
    if (zone != u"Z") {
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime instant(date, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!instant.isValid())
        return std::nullopt;
    return writableInstant(instant.toLocalTime());
}

QString writeDate(QDate date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString writeInstant(const QDateTime &value)
{
    return value.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

} // namespace CalendarEventTime
