// The operators' console opening over 500 support requests and 100 platform log rows, until all of
// its loads have landed, against the same five calls issued together bare; and the server list
// over 2,000 servers against developer_server_nodes alone. Pairs alternate in one process.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env. Run: developer_console_bench [pairs]
#include "bench_checks.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pages/platform/developer_console_page.h"
#include "pages/platform/developer_server_management_page.h"
#include "services/configuration/backend_configuration_service.h"
#include "services/platform/app_update_service.h"
#include "services/platform/platform_access_service.h"
#include "services/session/session_context.h"

#include <QApplication>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace developer_console_bench {

namespace {

// These counts feed the seeding SQL. kRequests and kServers are also lower bounds in the checks
// below, which use >= so that rows already in the database do no harm.
constexpr int kRequests = 500;
constexpr int kLogs = 100;
constexpr int kServers = 2000;

// The second pass handles what the first one queued, such as a layout or a repaint. It is called
// inside the timed closures, so that drawing counts towards the page's time.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}


} // namespace

int benchMain(int argc, char **argv)
{
    // Must come before the QApplication is constructed, because the platform plugin is chosen
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number and max lifts that to 1, so "abc" and "-3" both
    // run one pair. No argument means 10.
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    TestBackend backend;
    const TestCompany company = backend.createCompany();
    const TestUser operatorUser = backend.createUser();
    backend.sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"), {operatorUser.id});
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    // An operator has no company and so no device to approve: the backend never asks operators for one.
    backend.signIn(BackendClient::instance(), operatorUser.email, operatorUser.password, TestDevice::None);
    // arg() writes the count into %1 before the statement is sent, while $1 and $2 are bound as
    // parameters. One statement then makes the rows 'Richiesta 1' to 'Richiesta 500'.
    backend.sql(QStringLiteral("insert into public.support_requests (company_id, reason, scopes, requested_duration_minutes,"
                               " created_by) select $1::uuid, 'Richiesta ' || g, array['diagnostics'], 60, $2::uuid"
                               " from generate_series(1, %1) g")
                    .arg(kRequests),
                {company.id, company.owner.user.id});
    backend.sql(QStringLiteral("insert into public.platform_logs (event_type, severity, source, message)"
                               " select 'bench_event', 'info', 'bench', 'Evento ' || g from generate_series(1, %1) g")
                    .arg(kLogs));
    // The series number gives each row of a run its own token hash, and clock_timestamp() makes
    // the hashes differ from those of earlier runs.
    backend.sql(QStringLiteral("insert into public.server_nodes (company_id, name, token_sha256, last_heartbeat_at)"
                               " select $1::uuid, 'Server ' || g, encode(sha256(('bench' || g || clock_timestamp())::bytea),"
                               " 'hex'), now() from generate_series(1, %1) g")
                    .arg(kServers),
                {company.id});

    BackendClient &client = BackendClient::instance();
    const SessionContext context(client);
    PlatformAccessService platform(client, BackendConfigurationService());
    AppUpdateService updates(client);
    // Checked before anything is timed: if the signed-in user could not read the seeded rows, both
    // sides would be timing short lists.
    if (awaitTask(platform.loadSupportRequests()).size() < kRequests
        || awaitTask(platform.loadServerNodes()).size() < kServers) {
        std::fprintf(stderr, "the operator does not read the rows timed\n");
        return 1;
    }

    // One window stays open for all the pairs, so its creation is not timed, and a page added to
    // it is really laid out and painted.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    window.resize(1280, 800);
    window.show();
    const bench::Paired console = bench::alternate(
        2, pairs,
        [&] {
            // The timed span runs from the construction of the page to its deletion, with the
            // wait, the drawing and the row check in between.
            return bench::timeMs([&] {
                auto *page = new DeveloperConsolePage(context, nullptr, &client);
                layout->addWidget(page);
                // The four flags must be down and updateCheck() must hold a result, so a release
                // check that ended without one does not count as landed.
                bench::waitFor("developer_console_bench", QStringLiteral("console with every load landed"), [page] {
                    return !page->isLoadingRequests() && !page->isCheckingRelease() && !page->isLoadingDiagnostics()
                        && !page->isLoadingLogs() && page->updateCheck();
                });
                settle();
                bench::check(page->requests().size() >= kRequests, "developer_console_bench",
                             QStringLiteral("the console lists %1 support requests of %2").arg(page->requests().size()).arg(kRequests));
                // Deleting the page also takes it out of the layout, so the next run starts with
                // an empty window.
                delete page;
            });
        },
        [&] {
            // Kept outside the timed lambda so that the row check can run after the clock has
            // stopped.
            qsizetype read = 0;
            const double ms = bench::timeMs([&] {
                // All five calls are made before the first await. Awaiting each one before making
                // the next would add up their times, and the page would be compared with a slower
                // baseline.
                auto requests = platform.loadSupportRequests();
                auto check = updates.check();
                auto diagnostics = platform.loadPlatformDiagnostics();
                auto clientDiagnostics = platform.loadClientDiagnostics();
                auto logs = platform.loadPlatformLogs();
                read = awaitTask(std::move(requests)).size();
                awaitTask(std::move(check));
                awaitTask(std::move(diagnostics));
                awaitTask(std::move(clientDiagnostics));
                awaitTask(std::move(logs));
            });
            bench::check(read >= kRequests, "developer_console_bench",
                         QStringLiteral("the bare calls read %1 support requests of %2").arg(read).arg(kRequests));
            return ms;
        });
    bench::print(console, "console open, every load landed", "the five calls together, bare");

    const bench::Paired servers = bench::alternate(
        2, pairs,
        [&] {
            // Same shape as the console measurement, but this page has a single load to wait for.
            // Its deletion is timed here too.
            return bench::timeMs([&] {
                auto *page = new DeveloperServerManagementPage(nullptr, &client);
                layout->addWidget(page);
                bench::waitFor("developer_console_bench", QStringLiteral("server list"), [page] { return !page->isLoading(); });
                settle();
                bench::check(page->rows().size() >= kServers, "developer_console_bench",
                             QStringLiteral("the list shows %1 servers of %2").arg(page->rows().size()).arg(kServers));
                delete page;
            });
        },
        [&] {
            qsizetype read = 0;
            const double ms = bench::timeMs([&] { read = awaitTask(platform.loadServerNodes()).size(); });
            bench::check(read >= kServers, "developer_console_bench",
                         QStringLiteral("developer_server_nodes read %1 servers of %2").arg(read).arg(kServers));
            return ms;
        });
    bench::print(servers, "server list with 2,000 servers drawn", "developer_server_nodes alone");
    return 0;
}

} // namespace developer_console_bench
