/*
 * Checks the text that CalendarIcs::encode writes, with no page or backend involved: the file as a
 * whole, times and whole days, escaping, folding and the refusal of an event that does not end
 * after it starts. Tests take the valid event from timed(), change what they are about, encode it
 * and pick out one property with propertyLines. That helper rests on physicalLines, which swaps
 * the whole result for a marker when a line end is wrong, so these comparisons watch the line ends
 * too. The fake clock fixes the file's stamp, and the Rome zone must be set before local times are
 * converted.
 */
#include "support/fake_clock.h"
#include "support/rome_time_zone.h"

#include "models/calendar/calendar_ics.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "utils/invalid_argument_exception.h"

#include <QTest>

#include <ctime>

namespace {

// A January 2026 time in the process's zone, which initMain sets to Rome: rome(5, 9) is 08:00Z.
QDateTime rome(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute), Qt::LocalTime);
}

// A valid event from 09:00 to 10:00 on 5 January. Description and location are empty by default,
// so a test that sets one property knows the rest.
CalendarIcsEvent timed(QString summary = QStringLiteral("Verifica"), QString description = QString())
{
    return CalendarIcsEvent{.uid = QStringLiteral("i1@morvane"),
                            .start = rome(5, 9),
                            .end = rome(5, 10),
                            .summary = std::move(summary),
                            .description = std::move(description),
                            .location = QString(),
                            .allDay = false};
}

// The physical lines of a file, without their CR LF; fails when a line break is anything else.
QStringList physicalLines(const QString &text)
{
    // Checked first because chopped(2) removes the last two characters whatever they are. Taking
    // off the final CR LF also keeps the split from adding an empty line at the end.
    if (!text.endsWith(QLatin1String("\r\n")))
        return {QStringLiteral("<no final CR LF>")};
    QStringList lines = text.chopped(2).split(QLatin1String("\r\n"));
    // The split has used up each CR LF pair, so a CR or LF still present stands alone. The marker
    // replaces all lines, which makes a comparison fail and show the reason.
    for (const QString &line : lines)
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            return {QStringLiteral("<bare line break>")};
    return lines;
}

// The physical lines that hold the property `name` (its first line and its continuations).
QStringList propertyLines(const QString &text, const QString &name)
{
    const QStringList lines = physicalLines(text);
    QStringList found;
    for (const QString &line : lines) {
        // The colon makes the name match in full: "DTSTART" does not find
        // "DTSTART;VALUE=DATE:...", so callers include the parameter. Continuations are kept with
        // their leading blank, and the first other line ends the search.
        if (line.startsWith(name + QLatin1Char(':')))
            found.append(line);
        else if (!found.isEmpty() && line.startsWith(QLatin1Char(' ')))
            found.append(line);
        else if (!found.isEmpty())
            break;
    }
    return found;
}

} // namespace

// The calendar file writer: the bytes other calendar programs read.
class CalendarIcsTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { useRomeTimeZone(); }

private:
    // Gives the stamp 20260102T073015Z, on a different day from the events so that the two cannot
    // be confused.
    FakeClock m_clock{QDateTime(QDate(2026, 1, 2), QTime(7, 30, 15), Qt::UTC)};

private slots:
    void initTestCase()
    {
        Platform::setClock(&m_clock);
    }

    void cleanupTestCase() { Platform::setClock(nullptr); }

    // One timed event is the whole file below, byte for byte: times in UTC, every property
    // written even when empty, one stamp for the file.
    void oneTimedEvent()
    {
        const QString text = CalendarIcs::encode({timed()});
        QCOMPARE(text, QStringLiteral("BEGIN:VCALENDAR\r\n"
                                      "VERSION:2.0\r\n"
                                      "PRODID:-//Morvane//Calendario//IT\r\n"
                                      "CALSCALE:GREGORIAN\r\n"
                                      "METHOD:PUBLISH\r\n"
                                      "BEGIN:VEVENT\r\n"
                                      "UID:i1@morvane\r\n"
                                      "DTSTAMP:20260102T073015Z\r\n"
                                      "DTSTART:20260105T080000Z\r\n"
                                      "DTEND:20260105T090000Z\r\n"
                                      "SUMMARY:Verifica\r\n"
                                      "DESCRIPTION:\r\n"
                                      "LOCATION:\r\n"
                                      "END:VEVENT\r\n"
                                      "END:VCALENDAR\r\n"));
        // Five header lines, nine for the event and the closing one.
        QCOMPARE(physicalLines(text).size(), 15);
    }

    // No events still make a complete calendar. Not offering such a file is left to the caller, as
    // the page does for an empty period.
    void empty()
    {
        QCOMPARE(CalendarIcs::encode({}), QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                                                         "PRODID:-//Morvane//Calendario//IT\r\nCALSCALE:GREGORIAN\r\n"
                                                         "METHOD:PUBLISH\r\nEND:VCALENDAR\r\n"));
    }

    // A whole day is written as the dates the user sees, the end exclusive; a summer date
    // moves by two hours to UTC, a winter one by one.
    void times_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QString>("startLine");
        QTest::addColumn<QString>("endLine");
        QTest::newRow("winter") << rome(5, 9) << rome(5, 10) << false << "DTSTART:20260105T080000Z"
                                << "DTEND:20260105T090000Z";
        // Rome is two hours ahead of UTC in July, so 09:00 is written as 07:00Z.
        QTest::newRow("summer") << QDateTime(QDate(2026, 7, 1), QTime(9, 0), Qt::LocalTime)
                                << QDateTime(QDate(2026, 7, 1), QTime(9, 30), Qt::LocalTime) << false
                                << "DTSTART:20260701T070000Z"
                                << "DTEND:20260701T073000Z";
        // Midnight on 5 January in Rome is 23:00Z on the 4th, so taking the date after a
        // conversion to UTC would write the wrong day.
        QTest::newRow("all day") << rome(5, 0) << rome(6, 0) << true << "DTSTART;VALUE=DATE:20260105"
                                 << "DTEND;VALUE=DATE:20260106";
        // The year is padded to four digits: 999 becomes 0999.
        QTest::newRow("early year") << QDateTime(QDate(999, 3, 1), QTime(0, 0), Qt::LocalTime)
                                    << QDateTime(QDate(999, 3, 2), QTime(0, 0), Qt::LocalTime) << true
                                    << "DTSTART;VALUE=DATE:09990301"
                                    << "DTEND;VALUE=DATE:09990302";
    }

    void times()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(bool, allDay);
        QFETCH(QString, startLine);
        QFETCH(QString, endLine);
        CalendarIcsEvent event = timed();
        event.start = start;
        event.end = end;
        event.allDay = allDay;
        const QString text = CalendarIcs::encode({event});
        // The name looked up is the expected line up to its colon, parameter included. An all-day
        // event written as a timed one would give an empty list and fail.
        QCOMPARE(propertyLines(text, startLine.section(':', 0, 0)), QStringList{startLine});
        QCOMPARE(propertyLines(text, endLine.section(':', 0, 0)), QStringList{endLine});
    }

    // A local time is converted to UTC, and one already in UTC is written unchanged.
    void date()
    {
        QCOMPARE(CalendarIcs::date(rome(5, 9)), QStringLiteral("20260105T080000Z"));
        QCOMPARE(CalendarIcs::date(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC)),
                 QStringLiteral("20261231T235959Z"));
    }

    // Backslashes first (else the written escapes would double), a CR LF is one line break,
    // colons stay.
    void escaping()
    {
        // The description holds a CR LF, a lone CR and a lone LF; each becomes a single "\n"
        // escape, so three breaks give three escapes.
        CalendarIcsEvent event = timed(QStringLiteral("a;b,c"), QStringLiteral("x\\y\r\nz\rw\nv;u,t:s"));
        // The UID goes through the same escaping as the free texts: its backslash is doubled and
        // its comma gets one.
        event.uid = QStringLiteral("u\\1,2");
        event.location = QStringLiteral("Via Roma, 1\nTorino");
        const QString text = CalendarIcs::encode({event});
        QCOMPARE(propertyLines(text, "DESCRIPTION"),
                 QStringList{QStringLiteral("DESCRIPTION:x\\\\y\\nz\\nw\\nv\\;u\\,t:s")});
        QCOMPARE(propertyLines(text, "SUMMARY"), QStringList{QStringLiteral("SUMMARY:a\\;b\\,c")});
        QCOMPARE(propertyLines(text, "UID"), QStringList{QStringLiteral("UID:u\\\\1\\,2")});
        QCOMPARE(propertyLines(text, "LOCATION"), QStringList{QStringLiteral("LOCATION:Via Roma\\, 1\\nTorino")});
    }

    // Lines are cut by UTF-8 octets at 75, never inside a character; a continuation's blank
    // counts.
    void folding_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("lines");
        // "SUMMARY:" takes 8 octets, so 67 letters fill the line to exactly 75.
        const QString a67(67, u'a');
        QTest::newRow("75 octets fit") << a67 << QStringList{"SUMMARY:" + a67};
        // The 80 are the value's letters: 67 fit after the name, and the other 13 follow a blank
        // on the second line.
        QTest::newRow("80 ASCII") << a67 + QString(13, u'b') << QStringList{"SUMMARY:" + a67, " " + QString(13, u'b')};
        // Here the 160 include the name: 8 + 152. The value is cut into 67, 74 and 11, as the
        // blank leaves a continuation 74 octets of its own.
        QTest::newRow("160 ASCII") << QString(
            152, u'c') << QStringList{"SUMMARY:" + QString(67, u'c'), " " + QString(74, u'c'), " " + QString(11, u'c')};
        const QString a66(66, u'a');
        // 8 + 66 is 74, and the accented letter needs two octets, which would make 76. It moves
        // down whole and leaves the first line one octet short.
        QTest::newRow("two octets at 76")
            << a66 + QStringLiteral("\u00e8x") << QStringList{"SUMMARY:" + a66, QStringLiteral(" \u00e8x")};
        // With one letter less, 8 + 65 + 2 is exactly 75: the accented letter stays and only the
        // "x" moves.
        QTest::newRow("two octets at 75")
            << QString(65, u'a') + QStringLiteral("\u00e8x")
            << QStringList{"SUMMARY:" + QString(65, u'a') + QStringLiteral("\u00e8"), " x"};
        const QString emoji = QStringLiteral("\U0001F600");
        // The emoji takes four octets in UTF-8 and two units in a QString. At 73 + 4 = 77 it does
        // not fit, and it must not be split in either form.
        QTest::newRow("emoji at the fold")
            << QString(65, u'a') + emoji << QStringList{"SUMMARY:" + QString(65, u'a'), " " + emoji};
        // 1 + 37 × 2 = 75 octets on the second line, then the third.
        QTest::newRow("three lines") << a67 + QString(38, u'\u00e0')
                                     << QStringList{"SUMMARY:" + a67, " " + QString(37, u'\u00e0'),
                                                    QStringLiteral(" \u00e0")};
    }

    void folding()
    {
        QFETCH(QString, summary);
        QFETCH(QStringList, lines);
        const QString text = CalendarIcs::encode({timed(summary)});
        QCOMPARE(propertyLines(text, "SUMMARY"), lines);
        // Measured in UTF-8, since size() of the QString would count an accented letter as one.
        // The limit is checked on the file's other lines as well.
        for (const QString &line : physicalLines(text))
            QVERIFY2(line.toUtf8().size() <= 75, qPrintable(line));
    }

    // The whole file fails: a partial calendar would silently lose an event.
    void endNotAfterStart_data()
    {
        QTest::addColumn<QDateTime>("end");
        // Equality is refused too: the end must be strictly later, which is why a 0-minute entry
        // cannot be encoded.
        QTest::newRow("same") << rome(5, 9);
        QTest::newRow("before") << rome(5, 8);
        // 09:00 in Rome and 08:00Z are one instant. The comparison has to go by instant, not by
        // the hour written in each value.
        QTest::newRow("same instant, other zone") << rome(5, 9).toUTC();
    }

    void endNotAfterStart()
    {
        QFETCH(QDateTime, end);
        CalendarIcsEvent bad = timed();
        bad.end = end;
        try {
            // The valid event comes first, so skipping the bad one and returning the rest would
            // reach QFAIL.
            CalendarIcs::encode({timed(), bad});
            QFAIL("encoded an event that ends before it starts");
        } catch (const InvalidArgumentException &error) {
            // The message is in the user's language and is compared in full, typographic
            // apostrophe included.
            QCOMPARE(error.message(), QStringLiteral("La fine deve seguire l\u2019inizio."));
        }
    }
};

MORVANE_TEST_GUILESS_MAIN(CalendarIcsTest)
#include "calendar_ics_test.moc"
