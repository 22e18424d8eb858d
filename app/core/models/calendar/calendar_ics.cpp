#include "models/calendar/calendar_ics.h"

#include "platform/clock.h"
#include "platform/platform.h"
#include "utils/invalid_argument_exception.h"

#include <QStringView>

#include <algorithm>
#include <charconv>

namespace {

QString twoDigitField(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The date as written, without moving it to another zone: an all-day event's days are the
// user's own.
QString day(const QDateTime &value)
{
    const QDate date = value.date();
    return QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + twoDigitField(date.month())
           + twoDigitField(date.day());
}

// Appends `text` escaped: a backslash doubled, a CR LF, a CR or an LF as backslash-n, ";" and ","
// behind a backslash. One pass, so nothing written is escaped again.
void appendEscaped(QString &out, QStringView text)
{
    const QStringView view = text;
    const qsizetype size = view.size();
    qsizetype plain = 0; // start of the characters not yet written, none of them escaped
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = view[i].unicode();
        if (c != u'\\' && c != u'\r' && c != u'\n' && c != u';' && c != u',')
            continue;
        out += view.mid(plain, i - plain);
        switch (c) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\r':
            if (i + 1 < size && view[i + 1] == u'\n')
                ++i;
            out += QLatin1String("\\n");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u';':
            out += QLatin1String("\\;");
            break;
        default:
            out += QLatin1String("\\,");
        }
        plain = i + 1;
    }
    out += view.mid(plain);
}

// Appends one content line and its CR LF, cut so no line exceeds 75 UTF-8 octets without its
// break, never inside a code point; a continuation starts with a blank, which counts.
void appendFolded(QString &out, const QString &line)
{
    // At most three octets a UTF-16 unit: 25 units always fit.
    if (line.size() <= 25) {
        out += line;
        out += QLatin1String("\r\n");
        return;
    }
    const QStringView view(line);
    if (std::all_of(view.begin(), view.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        // One octet a character: 75 on the first line, a blank and 74 on each next.
        qsizetype written = std::min<qsizetype>(view.size(), 75);
        out += view.first(written);
        while (written < view.size()) {
            const qsizetype next = std::min<qsizetype>(view.size() - written, 74);
            out += QLatin1String("\r\n ");
            out += view.mid(written, next);
            written += next;
        }
        out += QLatin1String("\r\n");
        return;
    }
    int octets = 0;
    qsizetype written = 0;
    for (qsizetype i = 0; i < view.size();) {
        const char16_t code = view[i].unicode();
        // A surrogate pair is one code point of four octets; a lone surrogate is written as the
        // replacement character UTF-8 gives it, three octets.
        const bool pair = QChar::isHighSurrogate(code) && i + 1 < view.size() && view[i + 1].isLowSurrogate();
        const int size = pair ? 4 : code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
        if (octets + size > 75) {
            out += view.mid(written, i - written);
            out += QLatin1String("\r\n ");
            written = i;
            octets = 1;
        }
        octets += size;
        i += pair ? 2 : 1;
    }
    out += view.mid(written);
    out += QLatin1String("\r\n");
}

} // namespace

namespace {

// The UTC instant `ms` as `CalendarIcs::date` writes it, into `out` (at least 32 octets); the
// length written. The instant is read once: a local time's conversion is most of what a date costs.
int writeUtc(char *out, qint64 ms)
{
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    const QDate d = utc.date();
    const QTime t = utc.time();
    char *at = std::to_chars(out, out + 12, d.year()).ptr;
    for (const int part : {d.month(), d.day(), -1, t.hour(), t.minute(), t.second()}) {
        if (part < 0) {
            *at++ = 'T';
            continue;
        }
        *at++ = char('0' + part / 10);
        *at++ = char('0' + part % 10);
    }
    *at++ = 'Z';
    return int(at - out);
}

} // namespace

QString CalendarIcs::date(const QDateTime &value)
{
    if (!value.isValid()) { // no instant to read: its parts as they stand
        const QDate d = value.date();
        const QTime t = value.time();
        return QString::number(d.year()) + twoDigitField(d.month()) + twoDigitField(d.day()) + QLatin1Char('T')
               + twoDigitField(t.hour()) + twoDigitField(t.minute()) + twoDigitField(t.second()) + QLatin1Char('Z');
    }
    char buffer[32];
    return QString::fromLatin1(buffer, writeUtc(buffer, value.toMSecsSinceEpoch()));
}

QString CalendarIcs::encode(const QList<CalendarIcsEvent> &events)
{
    const QString stamp = date(Platform::clock().now());
    QString text;
    text.reserve(160 + events.size() * 420);
    QString line; // one buffer for every line
    const auto write = [&](QLatin1String name, QStringView value, bool escaped) {
        line.clear();
        line += name;
        if (escaped)
            appendEscaped(line, value);
        else
            line += value;
        appendFolded(text, line);
    };
    char instant[32];
    const auto writeInstant = [&](QLatin1String name, qint64 ms) {
        line.clear();
        line += name;
        line += QLatin1String(instant, writeUtc(instant, ms));
        appendFolded(text, line);
    };
    for (const char *opening : {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Morvane//Calendario//IT",
                                "CALSCALE:GREGORIAN", "METHOD:PUBLISH"})
        write(QLatin1String(opening), QString(), false);
    for (const CalendarIcsEvent &event : events) {
        const qint64 startMs = event.start.toMSecsSinceEpoch();
        const qint64 endMs = event.end.toMSecsSinceEpoch();
        if (!(startMs < endMs))
            throw InvalidArgumentException(QStringLiteral("La fine deve seguire l\u2019inizio."));
        write(QLatin1String("BEGIN:VEVENT"), QString(), false);
        write(QLatin1String("UID:"), event.uid, true);
        write(QLatin1String("DTSTAMP:"), stamp, false);
        if (event.allDay) {
            write(QLatin1String("DTSTART;VALUE=DATE:"), day(event.start), false);
            write(QLatin1String("DTEND;VALUE=DATE:"), day(event.end), false);
        } else {
            writeInstant(QLatin1String("DTSTART:"), startMs);
            writeInstant(QLatin1String("DTEND:"), endMs);
        }
        write(QLatin1String("SUMMARY:"), event.summary, true);
        write(QLatin1String("DESCRIPTION:"), event.description, true);
        write(QLatin1String("LOCATION:"), event.location, true);
        write(QLatin1String("END:VEVENT"), QString(), false);
    }
    write(QLatin1String("END:VCALENDAR"), QString(), false);
    return text;
}
