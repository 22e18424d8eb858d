// The calendar file of 5,000 events: the writer (escaping, folding by UTF-8 octets, CR LF) against
// appending the same lines, unescaped and unfolded, to one QByteArray. Both end as UTF-8 bytes.
#include "bench_checks.h"
#include "paired_timing.h"

#include "models/calendar/calendar_ics.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <cstdio>

namespace calendar_ics_bench {

// Builds the events once, then times two lambdas over that same list: one encodes it through
// CalendarIcs::encode, the other appends plain lines to a byte array. Each leaves the size of its
// output in a local variable, and a wrapper compares that size with the side's first one after
// each run. The wrapped pair goes to bench::alternate, and the timings are printed when the
// encoded output is larger than the plain one; otherwise the result is 1.
int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    QList<CalendarIcsEvent> events;
    events.reserve(count);
    const QDateTime base(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime);
    for (int i = 0; i < count; ++i) {
        // Starts are one hour apart from 09:00 on 5 January 2026, so event 24 falls at 09:00 on
        // the 6th.
        const QDateTime start = base.addSecs(qint64(i) * 3600);
        // Texts as the calendar writes them: a long description with line breaks, commas and
        // accented letters, folded at least once.
        events.append({.uid = QStringLiteral("7f3c1a2e-0b4d-4e5f-9a8b-%1@morvane").arg(i, 12, 10, QLatin1Char('0')),
                       .start = start,
                       .end = start.addSecs(3600),
                       .summary = QStringLiteral("Morvane - Rossi & Figli S.r.l. %1").arg(i),
                       .description = QStringLiteral("Sostituzione sirena esterna, verifica centrale e batterie\n"
                                                     "Impianto: Antintrusione piano terra; già visto a novembre\n"
                                                     "Tecnico: Mario Bianchi"),
                       .location = QStringLiteral("Via Vittorio Emanuele II 112, 10121 Torino (TO)"),
                       .allDay = i % 10 == 0});
        // Events 0, 10, 20 and so on last a day instead of an hour: event 10 starts at 19:00 on
        // the 5th and ends at 19:00 on the 6th.
        if (events.last().allDay)
            events.last().end = start.addDays(1);
    }
    qint64 sizeA = 0;
    qint64 sizeB = 0;
    const auto writer = [&] {
        // The conversion to UTF-8 is timed with the encoding, because the other side converts its
        // lines inside its own timing too.
        const double ms = bench::timeMs([&] { sizeA = CalendarIcs::encode(events).toUtf8().size(); });
        bench::check(sizeA > 0, "calendar_ics_bench", QStringLiteral("the writer wrote nothing"));
        return ms;
    };
    const auto floor = [&] {
        return bench::timeMs([&] {
            // A new buffer for each run, so that its growth is part of the cost measured.
            QByteArray out;
            const QString stamp = CalendarIcs::date(QDateTime::currentDateTimeUtc());
            const auto line = [&out](const QString &text) {
                out += text.toUtf8();
                out += "\r\n";
            };
            line(QStringLiteral("BEGIN:VCALENDAR"));
            for (const CalendarIcsEvent &event : events) {
                line(QStringLiteral("BEGIN:VEVENT"));
                line(QStringLiteral("UID:") + event.uid);
                line(QStringLiteral("DTSTAMP:") + stamp);
                line(QStringLiteral("DTSTART:") + CalendarIcs::date(event.start));
                line(QStringLiteral("DTEND:") + CalendarIcs::date(event.end));
                line(QStringLiteral("SUMMARY:") + event.summary);
                line(QStringLiteral("DESCRIPTION:") + event.description);
                line(QStringLiteral("LOCATION:") + event.location);
                line(QStringLiteral("END:VEVENT"));
            }
            line(QStringLiteral("END:VCALENDAR"));
            sizeB = out.size();
        });
    };
    // Every sample of either side wrote the same bytes as the first: the runs are alike.
    qint64 firstA = -1, firstB = -1;
    // The size is held by reference because it must be read after run() has set it, and first
    // because it must keep its value from one sample to the next. They refer to locals of
    // benchMain, which outlive the call to alternate.
    const auto checked = [](const auto &run, const qint64 &size, qint64 &first, const char *who) {
        return [&run, &size, &first, who] {
            const double ms = run();
            if (first < 0)
                first = size;
            bench::check(size > 0 && size == first, "calendar_ics_bench",
                         QStringLiteral("%1 wrote %2 bytes, the first time %3").arg(QString::fromLatin1(who)).arg(size).arg(first));
            return ms;
        };
    };
    const bench::Paired samples =
        bench::alternate(3, 15, checked(writer, sizeA, firstA, "the writer"), checked(floor, sizeB, firstB, "the floor"));
    std::printf("%d events: writer %lld bytes, floor %lld bytes\n", count, static_cast<long long>(sizeA),
                static_cast<long long>(sizeB));
    // Escaping and folding add bytes, so an encoded file no larger than the plain lines means that
    // work was not done and the times would compare nothing.
    if (sizeA <= sizeB) {
        std::printf("the writer wrote no more than the unescaped, unfolded lines: not measured\n");
        return 1;
    }
    bench::print(samples, "CalendarIcs::encode", "lines appended");
    return 0;
}

} // namespace calendar_ics_bench
