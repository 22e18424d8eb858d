// calendar-sync against a Radicale calendar of 1,000 events: the first cycle of a new link (every
// event read, parsed and stored) against one calendar-multiget of the same events by the backend's
// own CalDAV client, parsing included; an unchanged cycle over the 1,000 links against one
// calendar-query of their ETags; the first cycle of a calendar unlinked and linked again (every
// event found among the company's 1,000 appointments and linked, none imported twice) against the
// first cycle of a new link. Each pair in turn after a warm-up pair; both must see every event.
// Needs the local backend and the CalDAV fixture, and writes the second fixture user's "lavoro":
//   scripts/backend-start /tmp/bench-data --test; tests/fixture/caldav-start /tmp/bench-dav
//   MORVANE_BACKEND_ENV=/tmp/bench-data/backend.env MORVANE_CALDAV_ENV=/tmp/bench-dav/caldav.env
//   build/bin/calendar_sync_bench [runs]
#include "paired_timing.h"
#include "support/await.h"
#include "support/caldav_server.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "functions/calendar_ical.h"
#include "functions/calendar_remote.h"
#include "services/calendar/calendar_connection_service.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace calendar_sync_bench {

using namespace morvane::backend;

namespace {

// Fills a CalDAV calendar over HTTPS, then makes three comparisons, each through bench::alternate.
// Small lambdas prepare companies in the state a comparison needs, linked but not yet cycled, or
// cycled, unlinked and linked again, and cycle() times one call of the calendar-sync function. A
// first cycle can happen just once per company, so the companies are made beforehand and used up
// by counters; the unchanged cycle reuses one that has already been synchronised. Wrong counts end
// the program through fail().
constexpr int kEvents = 1000;

// The UID and the number in the summary tell events apart, not the start: the day repeats after 28
// events and the hour after 12, so events 0 and 84 begin at the same moment.
std::string resource(int i)
{
    char day[32];
    // Days stay within 1 to 28 and hours within 6 to 17, so each value is valid in March. Event 30
    // gives day 3 and hour 12: 20260303T120000.
    std::snprintf(day, sizeof day, "202603%02dT%02d0000", 1 + i % 28, 6 + i % 12);
    // The doubled backslash puts one backslash before the comma, the escape iCalendar text needs.
    // The end is given as a duration, so the reader has to work it out.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//IT\r\nBEGIN:VEVENT\r\nUID:bench-" + std::to_string(i)
           + "\r\nDTSTAMP:20260301T000000Z\r\nDTSTART;TZID=Europe/Rome:" + day
           + "\r\nDURATION:PT1H\r\nSUMMARY:Intervento\\, " + std::to_string(i)
           + "\r\nDESCRIPTION:Verifica impianto e sostituzione batterie della centrale\r\n" + "LOCATION:Via Roma "
           + std::to_string(i) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Exits at once from wherever it is called, including inside a timed lambda, so no figures are
// printed for a comparison that failed.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "calendar_sync_bench: %s\n", what);
    std::exit(1);
}

} // namespace

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    TestBackend backend;
    const QHash<QString, QString> dav = useCalDavServer(backend);
    setCalendarSettings({{dav.value("CALDAV_HOST_PORT").toStdString()},
                         dav.value("CALDAV_CA_FILE").toStdString(),
                         {},
                         0,
                         std::string(32, 'x'),
                         {}});
    const std::string calendarUrl = dav.value("CALDAV_URL").toStdString() + "/bruno/lavoro/";
    const auto address = parseHttpsAddress(calendarUrl);
    DavConnection connection(*address, "127.0.0.1", dav.value("CALDAV_CA_FILE").toStdString());
    connection.setBasicAuth(dav.value("CALDAV_USER_B").toStdString(), dav.value("CALDAV_PASSWORD_B").toStdString());

    // The calendar holds exactly the bench's events.
    std::vector<std::string> paths;
    for (int i = 0; i < kEvents; ++i) {
        // The names are the same in each run of the bench, so a repeated run replaces the
        // resources and adds none. The paths are kept for the multiget below.
        paths.push_back(address->path + "bench-" + std::to_string(i) + ".ics");
        const DavReply put = connection.send("PUT", paths.back(), resource(i), {{"Content-Type", "text/calendar"}});
        // Any 2xx status will do, since a PUT may answer differently for a new resource and a
        // replaced one.
        if (put.status < 200 || put.status >= 300)
            fail("the events were not stored");
    }

    // `company` linked to the calendar, the synchronisation on: the connection's id.
    const auto linkTo = [&](const TestCompany &company) {
        CalendarConnectionService service(*company.owner.client);
        const QString id =
            awaitTask(service.connectCalDav(QStringLiteral("connect"), company.id, QStringLiteral("nextcloud"),
                                            dav.value("CALDAV_URL"), dav.value("CALDAV_USER_B"),
                                            dav.value("CALDAV_PASSWORD_B"), QString::fromStdString(calendarUrl)),
                      60000)
                .value("id")
                .toString();
        awaitTask(service.setSyncEnabled(id, true));
        return id;
    };
    // Returned without a cycle, so that its first one is still there to be timed.
    const auto linkedCompany = [&] {
        TestCompany company = backend.createCompany();
        linkTo(company);
        return company;
    };
    const auto cycle = [&](const TestCompany &company) {
        FunctionsClient functions = company.owner.client->functions();
        return bench::timeMs([&] {
            const FunctionResponse answer =
                awaitTask(functions.invoke(QStringLiteral("calendar-sync"),
                                           QJsonObject{{QStringLiteral("companyId"), company.id}}),
                          300000);
            // Status 200 is not enough: a cycle still pending has not done its work. The answer
            // must also hold an explicit null error, because a missing key gives an undefined
            // value, for which isNull() is false.
            if (answer.status != 200 || answer.data.toObject().value("pending").toBool()
                || !answer.data.toObject().value("error").isNull())
                fail("the cycle did not finish");
        });
    };
    // A company whose calendar was synchronised, then unlinked and linked again, not yet cycled.
    const auto relinkedCompany = [&] {
        TestCompany company = backend.createCompany();
        const QString first = linkTo(company);
        // This cycle must come before the disconnect: it stores the appointments that the second
        // link is to find again. Its time is ignored.
        cycle(company);
        awaitTask(CalendarConnectionService(*company.owner.client).disconnect(first));
        linkTo(company);
        return company;
    };
    // Counted in the database, not taken from the function's answer, so that it shows what was
    // really stored.
    const auto entries = [&](const TestCompany &company) {
        return backend
            .sql(QStringLiteral("select count(*)::int as n from public.calendar_entries where company_id = $1::uuid"),
                 {company.id})
            .first()
            .value("n")
            .toInt();
    };

    std::vector<TestCompany> companies;
    // One company for each measured pair and one more for the warm-up pair: four with the default
    // three runs.
    for (int i = 0; i < runs + 1; ++i)
        companies.push_back(linkedCompany());
    int next = 0;
    const bench::Paired first = bench::alternate(
        1, runs,
        [&] {
            // The counter lives outside the lambda, so each call takes a company that has not been
            // cycled.
            const TestCompany &company = companies.at(std::size_t(next++));
            // The cycle has its own clock, so the count that follows is not part of the time.
            const double ms = cycle(company);
            if (entries(company) != kEvents)
                fail("the first cycle did not import every event");
            return ms;
        },
        [&] {
            return bench::timeMs([&] {
                // Building the request is timed together with the exchange and the parsing.
                std::string body = "<?xml version=\"1.0\"?><c:calendar-multiget xmlns:d=\"DAV:\" "
                                   "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/><c:calendar-data/>"
                                   "</d:prop>";
                for (const std::string &path : paths)
                    body += "<d:href>" + path + "</d:href>";
                body += "</c:calendar-multiget>";
                const DavReply reply = connection.send("REPORT", address->path, body, {{"Depth", "1"}});
                const auto parsed = parseMultistatus(reply.body);
                int read = 0;
                // A reply that cannot be parsed becomes an empty list, so it counts no events and
                // fails the check below.
                for (const DavResponse &response : parsed.value_or(std::vector<DavResponse>{})) {
                    const auto data = response.properties.find("{urn:ietf:params:xml:ns:caldav}calendar-data");
                    // An event counts when its data is present and also parses as iCalendar, so a
                    // bare href or a broken body is not enough.
                    if (data != response.properties.end() && readICalendar(data->second.text))
                        ++read;
                }
                if (read != kEvents)
                    fail("the multiget did not read every event");
            });
        });
    bench::print(first, "first cycle, 1,000 events", "one calendar-multiget and its parsing");

    // The comparison above used up each company, this last one included, so its events are already
    // stored and a further cycle finds nothing new.
    const TestCompany &linked = companies.back();
    // At least five measured pairs, even with fewer runs asked. One company serves them all, since
    // an unchanged cycle leaves it ready for the next.
    const bench::Paired unchanged = bench::alternate(
        1, std::max(runs, 5), [&] { return cycle(linked); },
        [&] {
            return bench::timeMs([&] {
                const DavReply reply = connection.send(
                    "REPORT", address->path,
                    "<?xml version=\"1.0\"?><c:calendar-query xmlns:d=\"DAV:\" "
                    "xmlns:c=\"urn:ietf:params:xml:ns:caldav\">"
                    "<d:prop><d:getetag/></d:prop><c:filter><c:comp-filter name=\"VCALENDAR\"><c:comp-filter "
                    "name=\"VEVENT\"/></c:comp-filter></c:filter></c:calendar-query>",
                    {{"Depth", "1"}});
                const auto parsed = parseMultistatus(reply.body);
                // More responses than events are accepted here, while the multiget above demands
                // the exact number.
                if (!parsed || parsed->size() < std::size_t(kEvents))
                    fail("the calendar-query did not list every event");
            });
        });
    bench::print(unchanged, "unchanged cycle, 1,000 links", "one calendar-query of the ETags");

    std::vector<TestCompany> relinked;
    std::vector<TestCompany> fresh;
    for (int i = 0; i < runs + 1; ++i) {
        // Costs a full cycle for each company, spent here so that it stays out of the timings
        // below.
        relinked.push_back(relinkedCompany());
        fresh.push_back(linkedCompany());
    }
    // The next company's first cycle, which must leave exactly the calendar's events here.
    std::size_t relinkedTurn = 0;
    // Each side advances its own counter, so both work through their lists from the first company
    // to the last.
    std::size_t freshTurn = 0;
    const auto firstCycle = [&](const std::vector<TestCompany> &companies, std::size_t &turn) {
        const TestCompany &company = companies.at(turn++);
        const double ms = cycle(company);
        // For a calendar linked again this is the test against duplicates: importing each event a
        // second time would leave 2,000 entries.
        if (entries(company) != kEvents)
            fail("the first cycle did not leave one appointment per event");
        return ms;
    };
    // The second side is no bare protocol request this time but a full first cycle, so the ratio
    // shows what matching existing appointments costs against importing them.
    const bench::Paired again = bench::alternate(
        1, runs, [&] { return firstCycle(relinked, relinkedTurn); }, [&] { return firstCycle(fresh, freshTurn); });
    bench::print(again, "first cycle of a calendar linked again", "first cycle of a new link");
    return 0;
}

} // namespace calendar_sync_bench
