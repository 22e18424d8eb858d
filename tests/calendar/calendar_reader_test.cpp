#include "functions/calendar_event_map.h"
#include "functions/calendar_ical.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

using namespace morvane::backend;

namespace {

std::string resource(const QByteArray &lines, const QByteArray &before = {})
{
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\n" + before
            + "BEGIN:VEVENT\r\nUID:prova-1\r\nDTSTAMP:20260301T000000Z\r\nSUMMARY:Prova\r\n" + lines
            + "END:VEVENT\r\nEND:VCALENDAR\r\n")
        .toStdString();
}

// A zone of the resource's own, Rome's rules under another name.
const QByteArray kOfficeZone = "BEGIN:VTIMEZONE\r\nTZID:Ufficio\r\n"
                               "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\n"
                               "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
                               "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\n"
                               "DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\n"
                               "END:VTIMEZONE\r\n";

// A resource whose own zone has these STANDARD and DAYLIGHT parts, with an event at 09:00 and
// 10:00 on 10 July 2026 in it.
std::string zonedResource(const QByteArray &standard, const QByteArray &daylight, const QByteArray &description = {})
{
    return resource("DTSTART;TZID=Proprio:20260710T090000\r\nDTEND;TZID=Proprio:20260710T100000\r\n"
                        + (description.isEmpty() ? QByteArray() : "DESCRIPTION:" + description + "\r\n"),
                    "BEGIN:VTIMEZONE\r\nTZID:Proprio\r\nBEGIN:STANDARD\r\n" + standard
                        + "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\n" + daylight
                        + "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n");
}

// A zone whose rules recur every hour from 1601, in a resource of 635 bytes: the library works out
// every hour's change from then on at each read (a minute and 151 MB before it was refused).
std::string hourlyZoneResource()
{
    return zonedResource("DTSTART:16010101T000000\r\nRRULE:FREQ=HOURLY\r\n",
                         "DTSTART:16010101T003000\r\nRRULE:FREQ=HOURLY\r\n",
                         "Il fuso orario di questo evento cambia ogni ora dal 1601: costa una lettura lunga."
                         " Ogni lettura ne calcolava ogni cambio, da allora");
}

// A yearly rule on every day of every month, from 1601: as costly.
std::string everyDayZoneResource()
{
    return zonedResource("DTSTART:16011025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;"
                         "BYMONTHDAY=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28\r\n",
                         "DTSTART:16010329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n");
}

QString field(const nlohmann::json &event, const char *key)
{
    return QString::fromStdString(textIn(event, key));
}

// The server's copy a user keeps richer than the appointments: long texts, its zone, an alarm,
// categories, a link and a property of its own client.
std::string richCopy(const QByteArray &sequence = "SEQUENCE:4\r\n")
{
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Altro client//IT\r\nBEGIN:VEVENT\r\nUID:scritto-altrove\r\n"
            "DTSTAMP:20260301T000000Z\r\n"
            + sequence + "DTSTART;TZID=Europe/Rome:20260310T090000\r\nDTEND;TZID=Europe/Rome:20260310T103000\r\n"
            + "SUMMARY:" + QByteArray(400, 'T') + "\r\nDESCRIPTION:" + QByteArray(12000, 'd')
            + "\r\nX-ALT-DESC;FMTTYPE=text/html:<p>Vecchia descrizione</p>\r\nLOCATION:Via Po 2\r\nGEO:45.07;7.68\r\n"
              "X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-TITLE=Via Po 2:geo:45.07,7.68\r\n"
              "CATEGORIES:Cantiere,Verifica\r\nURL:https://example.it/lavori/7\r\n"
              "X-ALTRO-CLIENT:colore=verde\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n"
              "DESCRIPTION:Promemoria\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
        .toStdString();
}

} // namespace

// The backend's reading of what a linked calendar holds, and its writing back onto a copy there.
class CalendarReaderTest : public QObject
{
    Q_OBJECT

private slots:
    // The host's zone never counts: every row reads as if the backend ran on UTC.
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    // Times as RFC 5545 reads them; an empty start: the resource is refused (not stored, counted
    // as skipped by the synchronisation).
    void readTimes_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QByteArray>("before"); // ahead of the VEVENT: a VTIMEZONE
        QTest::addColumn<QString>("zone");      // the company's
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        const QString rome = QStringLiteral("Europe/Rome");
        QTest::newRow("floating, in the company's zone")
            << QByteArray("DTSTART:20260310T090000\r\nDTEND:20260310T103000\r\n") << QByteArray() << rome
            << "2026-03-10T08:00:00.000Z" << "2026-03-10T09:30:00.000Z";
        QTest::newRow("floating, in another company's zone")
            << QByteArray("DTSTART:20260310T090000\r\nDTEND:20260310T103000\r\n") << QByteArray()
            << "America/New_York" << "2026-03-10T13:00:00.000Z" << "2026-03-10T14:30:00.000Z";
        QTest::newRow("floating, a zone the database lacks")
            << QByteArray("DTSTART:20260310T090000\r\nDTEND:20260310T103000\r\n") << QByteArray() << "Marte/Olimpo"
            << "2026-03-10T08:00:00.000Z" << "2026-03-10T09:30:00.000Z";
        QTest::newRow("in the spring gap: the offset before it")
            << QByteArray("DTSTART;TZID=Europe/Rome:20260329T023000\r\nDTEND;TZID=Europe/Rome:20260329T040000\r\n")
            << QByteArray() << rome << "2026-03-29T01:30:00.000Z" << "2026-03-29T02:00:00.000Z";
        QTest::newRow("floating, in the spring gap")
            << QByteArray("DTSTART:20260329T023000\r\nDTEND:20260329T040000\r\n") << QByteArray() << rome
            << "2026-03-29T01:30:00.000Z" << "2026-03-29T02:00:00.000Z";
        QTest::newRow("in the autumn overlap: the first")
            << QByteArray("DTSTART;TZID=Europe/Rome:20261025T023000\r\nDTEND;TZID=Europe/Rome:20261025T033000\r\n")
            << QByteArray() << rome << "2026-10-25T00:30:00.000Z" << "2026-10-25T02:30:00.000Z";
        QTest::newRow("the resource's own zone, in the overlap")
            << QByteArray("DTSTART;TZID=Ufficio:20261025T023000\r\nDTEND;TZID=Ufficio:20261025T033000\r\n")
            << kOfficeZone << rome << "2026-10-25T00:30:00.000Z" << "2026-10-25T02:30:00.000Z";
        QTest::newRow("the resource's own zone, in the gap")
            << QByteArray("DTSTART;TZID=Ufficio:20260329T023000\r\nDURATION:PT1H\r\n") << kOfficeZone << rome
            << "2026-03-29T01:30:00.000Z" << "2026-03-29T02:30:00.000Z";
        QTest::newRow("all day") << QByteArray("DTSTART;VALUE=DATE:20260329\r\nDTEND;VALUE=DATE:20260331\r\n")
                                 << QByteArray() << rome << "2026-03-29" << "2026-03-31";
        QTest::newRow("month zero") << QByteArray("DTSTART;VALUE=DATE:20260010\r\n") << QByteArray() << rome << ""
                                    << "";
        QTest::newRow("end in month 41") << QByteArray("DTSTART:20260310T103000\r\nDTEND:47254142T103000\r\n")
                                         << QByteArray() << rome << "" << "";
        QTest::newRow("30 February") << QByteArray("DTSTART:20260230T090000Z\r\nDTEND:20260301T090000Z\r\n")
                                     << QByteArray() << rome << "" << "";
        QTest::newRow("hour 24") << QByteArray("DTSTART:20260310T240000Z\r\nDTEND:20260311T010000Z\r\n")
                                 << QByteArray() << rome << "" << "";
        QTest::newRow("lasting past the last year written")
            << QByteArray("DTSTART:30001231T230000Z\r\nDURATION:P2D\r\n") << QByteArray() << rome << "" << "";
        // Past the years the zone library works out by itself: summer time still counts.
        QTest::newRow("Rome in summer 2620")
            << QByteArray("DTSTART;TZID=Europe/Rome:26200709T090000\r\nDURATION:PT1H\r\n") << QByteArray() << rome
            << "2620-07-09T07:00:00.000Z" << "2620-07-09T08:00:00.000Z";
        QTest::newRow("Rome in winter 2999")
            << QByteArray("DTSTART;TZID=Europe/Rome:29991209T090000\r\nDURATION:PT1H\r\n") << QByteArray() << rome
            << "2999-12-09T08:00:00.000Z" << "2999-12-09T09:00:00.000Z";
        QTest::newRow("in year 4052") << QByteArray("DTSTART:40520620T090000Z\r\nDTEND:40520620T100000Z\r\n")
                                      << QByteArray() << rome << "" << "";
        QTest::newRow("an escape before a character of three bytes")
            << QByteArray("DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nLOCATION:Via \\\xed\x98\x92\r\n")
            << QByteArray() << rome << "" << "";
        QTest::newRow("a description that is not UTF-8")
            << QByteArray("DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nDESCRIPTION:Cos\xe4\r\n")
            << QByteArray() << rome << "" << "";
        // Folded lines are joined before the bytes are read: a fold inside a character is no fault.
        QTest::newRow("a fold inside a character of two bytes")
            << QByteArray("DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nDESCRIPTION:Caff\xc3\r\n \xa8\r\n")
            << QByteArray() << rome << "2026-03-10T08:00:00.000Z" << "2026-03-10T09:00:00.000Z";
        QTest::newRow("a line feed alone and a blank byte alone")
            << QByteArray("DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nDESCRIPTION:Cos\xe4\n x\r\n")
            << QByteArray() << rome << "" << "";
    }

    void readTimes()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, before);
        QFETCH(QString, zone);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const auto read = readICalendar(resource(lines, before), zone.toStdString());
        if (start.isEmpty()) {
            QVERIFY2(!read, read ? read->event.dump().c_str() : "");
            return;
        }
        QVERIFY(read);
        QCOMPARE(field(read->event, "start"), start);
        QCOMPARE(field(read->event, "end"), end);
        QCOMPARE(QString::fromStdString(read->uid), QStringLiteral("prova-1"));
    }

    // RFC 5545 §3.1: a line may be folded between any two octets, inside a character too; the
    // reader joins the fold first. A write-back then folds between characters only.
    void foldInsideCharacter_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("two bytes, CRLF and a blank")
            << QByteArray("DESCRIPTION:Caff\xc3\r\n \xa8 pronto\r\n") << "description"
            << QStringLiteral("Caffè pronto");
        QTest::newRow("three bytes, CRLF and a tab")
            << QByteArray("LOCATION:Via \xe2\x82\r\n\t\xac 5\r\n") << "location" << QStringLiteral("Via € 5");
        QTest::newRow("four bytes, a line feed alone and a blank")
            << QByteArray("SUMMARY:Festa \xf0\n \x9f\x8e\x89\r\n") << "title" << QStringLiteral("Festa 🎉");
        QTest::newRow("four bytes, folded twice")
            << QByteArray("SUMMARY:Festa \xf0\x9f\r\n \x8e\r\n \x89\r\n") << "title" << QStringLiteral("Festa 🎉");
        QTest::newRow("three bytes in a UID")
            << QByteArray("DESCRIPTION:x\r\nUID:prova-\xe2\r\n \x82\xac\r\n") << "description" << QStringLiteral("x");
    }

    void foldInsideCharacter()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, key);
        QFETCH(QString, text);
        const std::string copy =
            ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\n"
             + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n")
                .toStdString();
        const auto read = readICalendar(copy);
        QVERIFY(read);
        QCOMPARE(field(read->event, key.toUtf8().constData()), text);
        nlohmann::json event = read->event;
        event["start"] = "2026-03-11T08:00:00.000Z";
        event["end"] = "2026-03-11T09:00:00.000Z";
        const auto merged = mergeICalendar(copy, event);
        QVERIFY(merged);
        const auto again = readICalendar(*merged);
        QVERIFY(again);
        QCOMPARE(field(again->event, key.toUtf8().constData()), text);
        QCOMPARE(again->uid, read->uid);
    }

    // A cancelled event reads as cancelled (the synchronisation takes it as removed); one
    // cancelled instance of a series does not cancel the series.
    void cancelledEvents_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("cancelled") << QByteArray("STATUS:CANCELLED\r\n") << true;
        QTest::newRow("confirmed") << QByteArray("STATUS:CONFIRMED\r\n") << false;
        QTest::newRow("one instance cancelled")
            << QByteArray("STATUS:CANCELLED\r\nRECURRENCE-ID:20260310T080000Z\r\n") << false;
    }

    void cancelledEvents()
    {
        QFETCH(QByteArray, lines);
        QFETCH(bool, cancelled);
        const std::string copy = resource("DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\n" + lines);
        const auto read = readICalendar(copy);
        QVERIFY(read);
        QCOMPARE(read->cancelled, cancelled);
        // Written back from an appointment, which is there: the copy no longer reads as cancelled.
        nlohmann::json event = read->event;
        event["title"] = "Di nuovo in programma";
        const auto merged = mergeICalendar(copy, event);
        QVERIFY(merged);
        QVERIFY(!readICalendar(*merged)->cancelled);
    }

    // A resource's own zone costs what its rules make the library work out, from each rule's start
    // on: a zone's kind of rule (yearly, one day of one month) within kZoneChangesLimit is read, any
    // other makes its event unreadable, before the library expands it; so does an offset of a day or
    // more, which does not read back as written.
    void ownZones_data()
    {
        QTest::addColumn<QByteArray>("standard");
        QTest::addColumn<QByteArray>("daylight");
        QTest::addColumn<bool>("readable");
        const QByteArray october = "DTSTART:16011025T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n";
        const QByteArray march = "DTSTART:16010329T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n";
        QTest::newRow("yearly from 1601, as one client writes them") << october << march << true;
        QTest::newRow("seven days holding a Sunday")
            << QByteArray("DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYMONTHDAY=25,26,27,28,29,30,31;"
                          "BYDAY=SU\r\n")
            << QByteArray("DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=25,26,27,28,29,30,31;"
                          "BYDAY=SU\r\n")
            << true;
        QTest::newRow("an hour and minute of their own")
            << QByteArray("DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMINUTE=0;BYHOUR=3;BYDAY=-1SU;BYMONTH=10\r\n")
            << march << true;
        QTest::newRow("the last Sunday by its position in the set")
            << QByteArray("DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=SU;BYSETPOS=-1\r\n")
            << march << true;
        QTest::newRow("ended, then from 2026")
            << QByteArray("DTSTART:16011025T030000\r\n"
                          "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10;UNTIL=20001029T010000Z\r\n"
                          "END:STANDARD\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                          "DTSTART:20011028T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n")
            << march << true;
        QTest::newRow("hourly") << QByteArray("DTSTART:16010101T000000\r\nRRULE:FREQ=HOURLY\r\n")
                                << QByteArray("DTSTART:16010101T003000\r\nRRULE:FREQ=HOURLY\r\n") << false;
        QTest::newRow("monthly") << QByteArray("DTSTART:20201025T030000\r\nRRULE:FREQ=MONTHLY;BYDAY=-1SU\r\n") << march
                                 << false;
        QTest::newRow("every day of every month")
            << QByteArray("DTSTART:16011025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;"
                          "BYMONTHDAY=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28\r\n")
            << march << false;
        QTest::newRow("every Sunday of October")
            << QByteArray("DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=SU\r\n") << march << false;
        QTest::newRow("two months")
            << QByteArray("DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10,11;BYDAY=-1SU\r\n") << march
            << false;
        QTest::newRow("a sixth Sunday, which no month holds")
            << QByteArray("DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=6SU\r\n") << march << false;
        QTest::newRow("30 February")
            << QByteArray("DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30\r\n") << march
            << false;
        QTest::newRow("every hour of a day")
            << QByteArray("DTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU;BYHOUR=0,1,2,3,4,5\r\n")
            << march << false;
        QTest::newRow("an offset of 53 hours")
            << october
            << QByteArray("DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
                          "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+5340\r\nEND:DAYLIGHT\r\nBEGIN:DAYLIGHT\r\n"
                          "DTSTART:20260329T020000\r\n")
            << false;
        QTest::newRow("yearly from year 1, past the changes a zone may cost")
            << QByteArray("DTSTART:00011025T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n")
            << QByteArray("DTSTART:00010329T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n") << false;
    }

    void ownZones()
    {
        QFETCH(QByteArray, standard);
        QFETCH(QByteArray, daylight);
        QFETCH(bool, readable);
        const std::string copy = zonedResource(standard, daylight);
        const auto read = readICalendar(copy);
        QCOMPARE(read.has_value(), readable);
        nlohmann::json event = readICalendar(resource("DTSTART:20260310T080000Z\r\n"))->event;
        event["title"] = "Cambiato";
        QCOMPARE(mergeICalendar(copy, event).has_value(), readable);
        if (!readable)
            return;
        QCOMPARE(field(read->event, "start"), QStringLiteral("2026-07-10T07:00:00.000Z"));
        QCOMPARE(field(read->event, "end"), QStringLiteral("2026-07-10T08:00:00.000Z"));
    }

    // A calendar holding events in costly zones: those are refused at once, in less time than an
    // event in a zone the library does expand takes (both measured here, best of five), and the
    // others are read.
    void costlyZonesLeaveTheRest()
    {
        const std::string hourly = hourlyZoneResource();
        QCOMPARE(hourly.size(), std::size_t(635));
        const std::vector<std::string> costly{hourly, everyDayZoneResource()};
        const std::string expanded =
            zonedResource("DTSTART:16011025T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n",
                          "DTSTART:16010329T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n");
        const std::string plain = resource("DTSTART;TZID=Europe/Rome:20260710T090000\r\nDURATION:PT1H\r\n");
        for (const std::string &text : costly)
            QVERIFY(!readICalendar(text));
        QCOMPARE(field(readICalendar(plain)->event, "start"), QStringLiteral("2026-07-10T07:00:00.000Z"));
        QCOMPARE(field(readICalendar(expanded)->event, "start"), QStringLiteral("2026-07-10T07:00:00.000Z"));
        const auto best = [](const auto &work) {
            qint64 fastest = std::numeric_limits<qint64>::max();
            for (int round = 0; round < 5; ++round) {
                QElapsedTimer timer;
                timer.start();
                work();
                fastest = std::min(fastest, timer.nsecsElapsed());
            }
            return fastest;
        };
        const qint64 refused = best([&] {
            for (const std::string &text : costly)
                (void)readICalendar(text);
        });
        const qint64 read = best([&] { (void)readICalendar(expanded); });
        QVERIFY2(refused < 2 * read,
                 qPrintable(QStringLiteral("refused in %1 µs, read in %2 µs").arg(refused / 1000).arg(read / 1000)));
    }

    // A write goes onto the server's copy: what the user changed in the application is replaced,
    // the rest of the copy stays as it was, and the copy's version steps.
    void writeBack_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("written"); // lines the copy holds afterwards
        QTest::addColumn<QStringList>("gone");    // lines it no longer holds
        const QString longTitle = QStringLiteral("SUMMARY:") + QString(75 - 8, QLatin1Char('T'));
        // Another client's richer copy of a text (an HTML description, a place on a map) goes with
        // the text it copies, and stays while that text does.
        const QString html = QStringLiteral("X-ALT-DESC;FMTTYPE=text/html:<p>Vecchia descrizione</p>");
        const QString place = QStringLiteral("X-APPLE-STRUCTURED-LOCATION");
        QTest::newRow("location")
            << "location" << QStringList{"LOCATION:Via Nuova 9", longTitle, "SEQUENCE:5", html}
            << QStringList{"LOCATION:Via Po 2", "SEQUENCE:4", "GEO:", place};
        QTest::newRow("title") << "title"
                               << QStringList{"SUMMARY:Verifica impianto", "DESCRIPTION:ddd", html, "GEO:45.07", place}
                               << QStringList{longTitle};
        QTest::newRow("description emptied") << "description" << QStringList{longTitle, "GEO:45.07", place}
                                             << QStringList{"DESCRIPTION:ddd", "X-ALT-DESC"};
        QTest::newRow("moved an hour, in its zone")
            << "times" << QStringList{"DTSTART;TZID=Europe/Rome:20260310T100000", "DTEND;TZID=Europe/Rome:20260310T113000"}
            << QStringList{"DTSTART;TZID=Europe/Rome:20260310T090000"};
        QTest::newRow("moved to summer 2620, in its zone")
            << "far" << QStringList{"DTSTART;TZID=Europe/Rome:26200709T090000", "DTEND;TZID=Europe/Rome:26200709T103000"}
            << QStringList{"DTSTART;TZID=Europe/Rome:20260310T090000"};
        QTest::newRow("moved into the second 02:30 of 25 October, in UTC")
            << "overlap" << QStringList{"DTSTART:20261025T013000Z", "DTEND:20261025T023000Z"}
            << QStringList{"TZID=Europe/Rome:2026"};
        QTest::newRow("made all day") << "all day"
                                      << QStringList{"DTSTART;VALUE=DATE:20260310", "DTEND;VALUE=DATE:20260311"}
                                      << QStringList{"TZID=Europe/Rome:2026"};
        QTest::newRow("a copy without version") << "no sequence" << QStringList{"SEQUENCE:1"} << QStringList{};
    }

    void writeBack()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, written);
        QFETCH(QStringList, gone);
        const std::string copy = richCopy(change == QLatin1String("no sequence") ? QByteArray() : "SEQUENCE:4\r\n");
        const auto before = readICalendar(copy);
        QVERIFY(before);
        // The appointment holds what the reader kept: the title and the description cut.
        QCOMPARE(field(before->event, "title").size(), 300);
        QCOMPARE(field(before->event, "description").size(), 10000);
        nlohmann::json event = before->event;
        if (change == QLatin1String("location"))
            event["location"] = "Via Nuova 9";
        else if (change == QLatin1String("title"))
            event["title"] = "Verifica impianto";
        else if (change == QLatin1String("description"))
            event["description"] = "";
        else if (change == QLatin1String("times")) {
            event["start"] = "2026-03-10T09:00:00.000Z";
            event["end"] = "2026-03-10T10:30:00.000Z";
        } else if (change == QLatin1String("far")) {
            event["start"] = "2620-07-09T07:00:00.000Z";
            event["end"] = "2620-07-09T08:30:00.000Z";
        } else if (change == QLatin1String("overlap")) {
            event["start"] = "2026-10-25T01:30:00.000Z";
            event["end"] = "2026-10-25T02:30:00.000Z";
        } else if (change == QLatin1String("all day")) {
            event["allDay"] = true;
            event["start"] = "2026-03-10";
            event["end"] = "2026-03-11";
        }
        const auto merged = mergeICalendar(copy, event);
        QVERIFY(merged);
        // Unfolded, to find whole lines.
        const QString text = QString::fromStdString(*merged).replace(QStringLiteral("\r\n "), QString());
        for (const QString &line : written)
            QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" missing from\n") + text.left(3000)));
        for (const QString &line : gone)
            QVERIFY2(!text.contains(line), qPrintable(line));
        for (const char *kept : {"UID:scritto-altrove", "CATEGORIES:Cantiere", "CATEGORIES:Verifica", "URL:https://example.it/lavori/7",
                                 "X-ALTRO-CLIENT:colore=verde", "BEGIN:VALARM", "TRIGGER:-PT15M", "LAST-MODIFIED:"})
            QVERIFY2(text.contains(QLatin1String(kept)), qPrintable(QLatin1String(kept) + QStringLiteral(" missing from\n") + text.right(600)));
        if (change != QLatin1String("title"))
            QVERIFY(text.contains(QStringLiteral("SUMMARY:") + QString(400, QLatin1Char('T'))));
        if (change != QLatin1String("description"))
            QVERIFY(text.contains(QStringLiteral("DESCRIPTION:") + QString(12000, QLatin1Char('d'))));
        // What the application wrote reads back as it wrote it.
        const auto again = readICalendar(*merged);
        QVERIFY(again);
        QVERIFY2(sameEventContent(again->event, event), again->event.dump().c_str());
    }

    // A text without spaces whose last folded line holds 73 octets: the iCalendar library folds
    // such a line between its CR and its LF. Written fresh or onto the copy, changed or kept, the
    // text reads back whole and every line ends as one.
    // What is read is what a write-back leaves: the library writes no backspace or form feed, and
    // a blank an escape left at a text's end is not read again; so a UID holding one still finds
    // its link after the next write.
    void textsAsWrittenBack_data()
    {
        QTest::addColumn<QByteArray>("uid");
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QString>("readUid");
        QTest::addColumn<QString>("readDescription");
        QTest::newRow("form feed, backspace") << QByteArray("a\fb") << QByteArray("x\by") << "ab" << "xy";
        QTest::newRow("an unknown escape at either end") << QByteArray("\\qab") << QByteArray("x\\q") << "ab"
                                                         << "x";
        QTest::newRow("an escaped tab first") << QByteArray("\\tab") << QByteArray("\\t\\ty") << "ab" << "y";
        QTest::newRow("an escaped CR last") << QByteArray("abc\\r") << QByteArray("x\\r") << "abc" << "x";
        QTest::newRow("an escaped CR before an escaped line feed")
            << QByteArray("abc") << QByteArray("x\\r\\ny") << "abc" << "x\ny";
    }

    void textsAsWrittenBack()
    {
        QFETCH(QByteArray, uid);
        QFETCH(QByteArray, description);
        QFETCH(QString, readUid);
        QFETCH(QString, readDescription);
        const std::string copy = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + uid
                                  + "\r\nDTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nSUMMARY:Prova\r\n"
                                    "DESCRIPTION:"
                                  + description + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")
                                     .toStdString();
        const auto before = readICalendar(copy);
        QVERIFY(before);
        QCOMPARE(QString::fromStdString(before->uid), readUid);
        QCOMPARE(field(before->event, "description"), readDescription);
        nlohmann::json event = before->event;
        event["title"] = "Verifica";
        const auto merged = mergeICalendar(copy, event);
        QVERIFY(merged);
        const auto after = readICalendar(*merged);
        QVERIFY(after);
        QCOMPARE(after->uid, before->uid);
        QCOMPARE(field(after->event, "description"), readDescription);
    }

    // A UID whose text reads empty is written as "UID:" alone, which the library's reader drops:
    // a second UID would then be the one the written resource gives, and the link would lose it.
    void uidThatAnotherTakesOverIsRefused()
    {
        const auto copy = [](const std::string &uids) {
            return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\n" + uids
                   + "DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nSUMMARY:Prova\r\nEND:VEVENT\r\n"
                     "END:VCALENDAR\r\n";
        };
        QVERIFY(!readICalendar(copy("UID:\\q\r\nUID:seconda\r\n")));
        QVERIFY(!mergeICalendar(copy("UID:\\q\r\nUID:seconda\r\n"), nlohmann::json{{"title", "Verifica"}}));
        // One UID that reads empty stays empty when written back.
        const auto alone = readICalendar(copy("UID:\\q\r\n"));
        QVERIFY(alone);
        QCOMPARE(QString::fromStdString(alone->uid), QString());
    }

    // The library reads a backslash before a multi-byte character as an unknown escape and drops
    // the character's first byte, wherever it stands; write-back writes the whole resource, so one
    // holding such an escape anywhere is refused, not only in the texts the appointments keep. An
    // escaped backslash before the same character is text like any other, and a write-back leaves
    // it as it was.
    void escapeBeforeCharacter_data()
    {
        QTest::addColumn<QByteArray>("before"); // components ahead of the event
        QTest::addColumn<QByteArray>("inside"); // lines of the event
        QTest::addColumn<QByteArray>("after");  // components after it
        QTest::addColumn<bool>("readable");
        const QByteArray escape = "\\\xc3\xa8"; // "\è"
        const QByteArray alarm = "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:";
        const QByteArray second = "BEGIN:VEVENT\r\nUID:prova-2\r\nDTSTAMP:20260301T000000Z\r\n"
                                  "DTSTART:20260311T080000Z\r\nSUMMARY:";
        const QByteArray todo = "BEGIN:VTODO\r\nUID:compito\r\nDTSTAMP:20260301T000000Z\r\nSUMMARY:";
        QTest::newRow("second title") << QByteArray() << "SUMMARY:a" + escape + "\r\n" << QByteArray() << false;
        QTest::newRow("comment") << QByteArray() << "COMMENT:" + escape + "\r\n" << QByteArray() << false;
        QTest::newRow("alarm description") << QByteArray() << alarm + escape + "\r\nEND:VALARM\r\n" << QByteArray()
                                           << false;
        QTest::newRow("property of another client") << QByteArray() << "X-ALTRO:" + escape + "\r\n" << QByteArray() << false;
        QTest::newRow("second UID") << QByteArray() << "UID:" + escape + "\r\n" << QByteArray() << false;
        QTest::newRow("second event") << QByteArray() << QByteArray() << second + escape + "\r\nEND:VEVENT\r\n" << false;
        QTest::newRow("to-do ahead") << todo + escape + "\r\nEND:VTODO\r\n" << QByteArray() << QByteArray()
                                     << false;
        QTest::newRow("escaped backslash, comment") << QByteArray() << "COMMENT:\\" + escape + "\r\n" << QByteArray()
                                                    << true;
        QTest::newRow("escaped backslash, second event")
            << QByteArray() << QByteArray() << second + "\\" + escape + "\r\nEND:VEVENT\r\n" << true;
    }

    void escapeBeforeCharacter()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, inside);
        QFETCH(QByteArray, after);
        QFETCH(bool, readable);
        const std::string copy = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\n" + before
                                  + "BEGIN:VEVENT\r\nUID:prova-1\r\nDTSTAMP:20260301T000000Z\r\nSUMMARY:Prova\r\n"
                                    "DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\n"
                                  + inside + "END:VEVENT\r\n" + after + "END:VCALENDAR\r\n")
                                     .toStdString();
        const auto read = readICalendar(copy);
        QCOMPARE(read.has_value(), readable);
        // Refused, it is never written onto either.
        nlohmann::json event = read ? read->event : readICalendar(resource("DTSTART:20260310T080000Z\r\n"))->event;
        event["location"] = "Via Nuova 9";
        const auto merged = mergeICalendar(copy, event);
        QCOMPARE(merged.has_value(), readable);
        if (!readable)
            return;
        QVERIFY(storableText(*merged));
        // The line with the escape is written back byte for byte.
        const QByteArray escaped = QByteArray(inside.contains("COMMENT") ? "COMMENT:" : "SUMMARY:") + "\\\\\xc3\xa8";
        QVERIFY2(QByteArray::fromStdString(*merged).contains(escaped + "\r\n"), merged->c_str());
        QVERIFY(readICalendar(*merged));
    }

    void foldedTexts_data()
    {
        QTest::addColumn<QByteArray>("property"); // on the server's copy
        QTest::addColumn<QString>("key");         // what the application changes
        QTest::addColumn<QString>("changed");
        const QByteArray last(73, 'x');
        QTest::newRow("a description kept") << QByteArray("DESCRIPTION:" + last) << "title" << "Verifica";
        QTest::newRow("a location over two folds, kept")
            << QByteArray("LOCATION:" + QByteArray(74, 'l') + last) << "title" << "Verifica";
        QTest::newRow("a title written") << QByteArray() << "title" << QString::fromLatin1(last);
        QTest::newRow("a description written") << QByteArray() << "description"
                                               << QString(74, QLatin1Char('d')) + QString::fromLatin1(last);
    }

    void foldedTexts()
    {
        QFETCH(QByteArray, property);
        QFETCH(QString, key);
        QFETCH(QString, changed);
        const std::string copy = resource("DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\n"
                                          + (property.isEmpty() ? QByteArray() : property + "\r\n"));
        const auto before = readICalendar(copy);
        QVERIFY(before);
        nlohmann::json event = before->event;
        event[key.toStdString()] = changed.toStdString();
        const auto merged = mergeICalendar(copy, event);
        QVERIFY(merged);
        for (const std::string &text : {writeICalendar(event, "prova-1"), *merged}) {
            const QByteArray bytes = QByteArray::fromStdString(text);
            for (qsizetype at = 0; at < bytes.size();) {
                const qsizetype end = bytes.indexOf("\r\n", at);
                QVERIFY2(end >= 0, bytes.mid(at).constData());
                const QByteArray line = bytes.mid(at, end - at);
                QVERIFY2(!line.contains('\r') && !line.contains('\n') && line.size() <= 75, line.constData());
                at = end + 2;
            }
            const auto again = readICalendar(text);
            QVERIFY2(again, text.c_str());
            QVERIFY2(sameEventContent(again->event, event), again->event.dump().c_str());
        }
    }

    // A provider's answers hold any type anywhere: a wrong one counts as missing, never throws.
    void providerEventMaps_data()
    {
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<QString>("title"); // "-": refused
        QTest::newRow("well formed") << QByteArray(R"({"title":"Riunione","start":"2026-03-10T08:00:00.000Z",)"
                                                   R"("end":"2026-03-10T09:00:00.000Z","allDay":false})")
                                     << "Riunione";
        QTest::newRow("all day as text: timed, and its dates are no instants")
            << QByteArray(R"({"title":"Ferie","start":"2026-03-10","end":"2026-03-11","allDay":"si"})") << "-";
        QTest::newRow("title a number") << QByteArray(R"({"title":5,"start":"2026-03-10","end":"2026-03-11",)"
                                                      R"("allDay":true})")
                                        << "";
        QTest::newRow("start a number") << QByteArray(R"({"title":"X","start":20260310,"end":"2026-03-11",)"
                                                      R"("allDay":true})")
                                        << "-";
        QTest::newRow("month zero") << QByteArray(R"({"title":"X","start":"2026-00-10","end":"2026-03-11",)"
                                                  R"("allDay":true})")
                                    << "-";
        QTest::newRow("not an object") << QByteArray(R"(["title"])") << "-";
        QTest::newRow("a NUL in the location") << QByteArray(R"({"title":"X","start":"2026-03-10","end":"2026-03-11",)"
                                                             R"("allDay":true,"location":"a\u0000b"})")
                                               << "-";
    }

    void providerEventMaps()
    {
        QFETCH(QByteArray, map);
        QFETCH(QString, title);
        const auto read = readEventMap(nlohmann::json::parse(map.toStdString()));
        QCOMPARE(read.has_value(), title != QLatin1String("-"));
        if (read)
            QCOMPARE(field(read->event, "title"), title);
    }

    void providerAnswers()
    {
        const auto answer = nlohmann::json::parse(R"({"expires_in":"3600","a":7200,"b":1e300,"c":-5,"d":2.5})");
        QCOMPARE(integerIn(answer, "expires_in", 60), 60LL);
        QCOMPARE(integerIn(answer, "a", 60), 7200LL);
        QCOMPARE(integerIn(answer, "b", 60), 60LL);
        QCOMPARE(integerIn(answer, "c", 60), -5LL);
        QCOMPARE(integerIn(answer, "d", 60), 2LL);
        QCOMPARE(integerIn(nlohmann::json::array(), "a", 60), 60LL);
        // Written back, the provider's copy keeps its own keys and its full texts.
        const nlohmann::json copy = {{"title", "Riunione"},
                                     {"description", std::string(12000, 'd')},
                                     {"start", "2026-03-10T08:00:00.000Z"},
                                     {"end", "2026-03-10T09:00:00.000Z"},
                                     {"allDay", false},
                                     {"colorId", "5"}};
        nlohmann::json event = readEventMap(copy)->event;
        event["title"] = "Riunione spostata";
        const nlohmann::json merged = mergeEventMap(copy, event);
        QCOMPARE(field(merged, "title"), QStringLiteral("Riunione spostata"));
        QCOMPARE(field(merged, "description").size(), 12000);
        QCOMPARE(field(merged, "colorId"), QStringLiteral("5"));
        QVERIFY(!merged.contains("deleted"));
    }

    // A provider's list: items the links could not store and match again are left out (a NUL
    // would be cut by the database, and the event taken in anew at every cycle), the others kept
    // in order with their events.
    void providerEventLists()
    {
        const auto events = readProviderEventList(
            R"({"events":[{"id":"a\u0000b","etag":"1"},{"id":"e1","etag":"w1","event":{"title":"Verifica"}},)"
            R"({"id":"c","etag":"\u0000"},{"id":3,"etag":"x"},"nessuno",{"id":"e2","etag":"2"}]})");
        QVERIFY(events);
        QCOMPARE(events->size(), std::size_t(2));
        QCOMPARE(events->at(0).id, std::string("e1"));
        QCOMPARE(events->at(0).etag, std::string("w1"));
        QCOMPARE(textIn(events->at(0).event, "title"), std::string("Verifica"));
        QCOMPARE(events->at(1).id, std::string("e2"));
        QVERIFY(events->at(1).event.is_null());
        QVERIFY(!readProviderEventList(R"({"events":{}})"));
        QVERIFY(!readProviderEventList("non JSON"));
        QVERIFY(!readProviderEvent(R"({"id":"a","etag":"1\u0000"})", false));
        QVERIFY(!readProviderEvent(R"({"etag":"1"})", true));
        QCOMPARE(readProviderEvent(R"({"etag":"1"})", false)->etag, std::string("1"));
    }
};

QTEST_GUILESS_MAIN(CalendarReaderTest)
#include "calendar_reader_test.moc"
