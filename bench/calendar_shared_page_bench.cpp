// The shared appointments page with 1,000 appointments and 200 conflicts: time from open to the
// list shown, against `appointments` and `conflicts` of the calendar sync service alone (the two
// in turn, after a warm-up pair). Signed in as the owner on an approved device; both must read
// every row. Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   calendar_shared_page_bench [runs]
#include "bench_checks.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pages/calendar/calendar_shared_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/calendar/calendar_sync_service.h"
#include "services/session/session_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace calendar_shared_page_bench {

// Stores the appointments and conflicts for a new company, signs its owner in, then times two
// lambdas in alternation. One builds a fresh window and page and waits for the list; the other
// awaits the two service reads, one after the other. Each stops its clock before checking its
// counts, and leaves its results in variables outside the lambda, from which the closing summary
// is printed. Seeding comes before the sign-in and both come before the first timing.
int benchMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A count of 0, a negative one or text that is not a number becomes one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    constexpr int kAppointments = 1000;
    constexpr int kConflicts = 200;
    TestBackend backend;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    const TestCompany company = backend.createCompany();
    // Each appointment starts three hours after the one before and lasts one hour, so no two
    // overlap.
    backend.sql(
        QStringLiteral("insert into public.calendar_entries (company_id, source, event)"
                       " select $1::uuid, 'appointment', jsonb_build_object('title', 'Riunione di cantiere ' || i,"
                       " 'description', 'Verifica avanzamento lavori', 'location', 'Via Roma ' || i,"
                       " 'start', to_char(timestamptz '2026-03-01 08:00Z' + i * interval '3 hours',"
                       " 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), 'end', to_char(timestamptz '2026-03-01 09:00Z'"
                       " + i * interval '3 hours', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), 'allDay', false,"
                       " 'deleted', false) from generate_series(1, $2::int) as i"),
        {company.id, QString::number(kAppointments)});
    // Needs the appointments stored first, since each conflict is built from one of them. The
    // right side of || wins, so the remote event is the stored one with its title replaced. The
    // 200 lowest ids are taken, one conflict each.
    backend.sql(
        QStringLiteral("insert into public.calendar_conflicts (company_id, entry_id, remote_event, reason)"
                       " select $1::uuid, e.id, e.event || jsonb_build_object('title', 'Spostato'), null"
                       " from public.calendar_entries e where e.company_id = $1::uuid order by e.id limit $2::int"),
        {company.id, QString::number(kConflicts)});
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);

    BackendClient &client = BackendClient::instance();
    const QString companyId = company.id;
    qsizetype clientAppointments = 0;
    qsizetype clientConflicts = 0;
    // The floor: the service's two reads alone.
    const auto readWithService = [&] {
        // Building the service is timed along with its reads.
        QElapsedTimer clock;
        clock.start();
        CalendarSyncService service(client);
        clientAppointments = awaitTask(service.appointments(companyId)).size();
        clientConflicts = awaitTask(service.conflicts(companyId)).size();
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(clientAppointments == kAppointments && clientConflicts == kConflicts, "calendar_shared_page_bench",
                     QStringLiteral("the service read %1 appointments and %2 conflicts").arg(clientAppointments).arg(clientConflicts));
        return ms;
    };

    // Kept outside the lambda so that the last window, and the page inside it, are still alive
    // when the summary reads the page's counts.
    std::unique_ptr<QWidget> window;
    CalendarSharedPage *page = nullptr;
    const auto openPage = [&] {
        // Replacing the pointer destroys the window of the run before. This happens ahead of the
        // clock, so tearing down the old page is not timed.
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        new MessageHost(window.get());
        window->resize(1100, 800);
        window->show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        page = new CalendarSharedPage(
            SessionContext(Company(company.id, company.name, QStringLiteral("owner")), std::nullopt));
        navigator->setFirstPage(page);
        // Not being busy is not enough, as a page that has not begun to load could look the same;
        // the 1,000 appointments must be there too.
        bench::waitFor("calendar_shared_page_bench", QStringLiteral("list of appointments"),
                       [&] { return !page->isBusy() && page->appointments().size() == kAppointments; });
        QCoreApplication::processEvents(); // the list's first paint
        const double ms = clock.nsecsElapsed() / 1e6;
        // The wait does not look at the conflicts, so a page that went idle without reading them
        // is caught here.
        bench::check(page->conflicts().size() == kConflicts, "calendar_shared_page_bench",
                     QStringLiteral("the page read %1 conflicts of %2").arg(page->conflicts().size()).arg(kConflicts));
        return ms;
    };
    // One warm-up pair, then the asked number of pairs. The page comes first here and must also be
    // named first in the print below.
    const bench::Paired times = bench::alternate(1, runs, openPage, readWithService);
    // These counts come from the last run of each side.
    std::printf("appointments: %lld and conflicts: %lld read by the service; %lld and %lld shown by the page\n",
                qlonglong(clientAppointments), qlonglong(clientConflicts), qlonglong(page->appointments().size()),
                qlonglong(page->conflicts().size()));
    bench::print(times, "page open to list shown", "appointments and conflicts");
    return 0;
}

} // namespace calendar_shared_page_bench
