#include "models/calendar/calendar_ics.h"

#include "platform/clock.h"
#include "platform/platform.h"
#include "utils/invalid_argument_exception.h"

#include <QStringList>

namespace {

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The date as written, without moving it to another zone: an all-day event's days are the
// user's own.
QString day(const QDateTime &value)
{
    const QDate date = value.date();
    return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + twoDigits(date.month())
        + twoDigits(date.day());
}

} // namespace

QString CalendarIcs::date(const QDateTime &value)
{
    const QDateTime utc = value.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::number(d.year()) + twoDigits(d.month()) + twoDigits(d.day()) + QLatin1Char('T')
        + twoDigits(t.hour()) + twoDigits(t.minute()) + twoDigits(t.second()) + QLatin1Char('Z');
}

QString CalendarIcs::escape(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    escaped.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    escaped.replace(QLatin1Char(';'), QLatin1String("\\;"));
    escaped.replace(QLatin1Char(','), QLatin1String("\\,"));
    return escaped;
}

QString CalendarIcs::fold(const QString &line)
{
    QString folded;
    folded.reserve(line.size() + line.size() / 60 * 3);
    int octets = 0;
    for (qsizetype i = 0; i < line.size();) {
        const QChar unit = line.at(i);
        // A surrogate pair is one code point of four octets; a lone surrogate is written as the
        // replacement character UTF-8 gives it, three octets.
        const bool pair = unit.isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const char16_t code = unit.unicode();
        const int size = pair ? 4 : code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
        if (octets + size > 75) {
            folded += QLatin1String("\r\n ");
            octets = 1;
        }
        folded += QStringView(line).mid(i, units);
        octets += size;
        i += units;
    }
    return folded;
}

QString CalendarIcs::encode(const QList<CalendarIcsEvent> &events)
{
    const QString stamp = date(Platform::clock().now());
    QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"),
                      QStringLiteral("PRODID:-//Morvane//Calendario//IT"), QStringLiteral("CALSCALE:GREGORIAN"),
                      QStringLiteral("METHOD:PUBLISH")};
    lines.reserve(6 + events.size() * 9);
    for (const CalendarIcsEvent &event : events) {
        if (!(event.start.toMSecsSinceEpoch() < event.end.toMSecsSinceEpoch()))
            throw InvalidArgumentException(QStringLiteral("La fine deve seguire l\u2019inizio."));
        lines.append(QStringLiteral("BEGIN:VEVENT"));
        lines.append(QStringLiteral("UID:") + escape(event.uid));
        lines.append(QStringLiteral("DTSTAMP:") + stamp);
        if (event.allDay) {
            lines.append(QStringLiteral("DTSTART;VALUE=DATE:") + day(event.start));
            lines.append(QStringLiteral("DTEND;VALUE=DATE:") + day(event.end));
        } else {
            lines.append(QStringLiteral("DTSTART:") + date(event.start));
            lines.append(QStringLiteral("DTEND:") + date(event.end));
        }
        lines.append(QStringLiteral("SUMMARY:") + escape(event.summary));
        lines.append(QStringLiteral("DESCRIPTION:") + escape(event.description));
        lines.append(QStringLiteral("LOCATION:") + escape(event.location));
        lines.append(QStringLiteral("END:VEVENT"));
    }
    lines.append(QStringLiteral("END:VCALENDAR"));
    QString text;
    for (const QString &line : lines) {
        text += fold(line);
        text += QLatin1String("\r\n");
    }
    return text;
}
