// The dashboard's three figures for a company with 20,000 customers and 20,000 interventions,
// counted as the page does every 30 seconds (DashboardStatsService::load, signed in as the owner
// on an approved device), against the floor of the same three counts run in this process over one
// open PostgreSQL connection, under the owner's own role and claims (row-level security included).
// Both must give the counts the rows were made with, at every sample.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   dashboard_stats_bench [runs]
#include "bench_checks.h"
#include "paired_timing.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "services/home/dashboard_stats_service.h"
#include "services/session/presence_service.h"

#include <QCoreApplication>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>

namespace dashboard_stats_bench {

namespace {

constexpr int kActiveCustomers = 18000;      // of 20,000, one in ten inactive
constexpr int kInterventionsToClose = 10000; // of 20,000, half closed or cancelled

// The claims the backend sets for this access token, read from its payload.
QByteArray claimsOf(const QString &accessToken)
{
    const QByteArray payload = accessToken.section(QLatin1Char('.'), 1, 1).toLatin1();
    return QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    TestBackend backend;
    const TestCompany company = backend.createCompany();
    backend.sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, active)"
                               " select $1::uuid, 'company', 'Cliente ' || g, g % 10 <> 0 from generate_series(1, 20000) g"),
                {company.id});
    backend.sql(QStringLiteral("insert into public.interventions (company_id, status)"
                               " select $1::uuid, (array['scheduled','closed','in_progress','cancelled'])[1 + g % 4]"
                               " from generate_series(1, 20000) g"),
                {company.id});
    PresenceService presence(company.owner.client.get());
    DashboardStatsService service(*company.owner.client, &presence);

    PGconn *connection = PQconnectdb(backend.pgConninfo().toUtf8().constData());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::fprintf(stderr, "dashboard_stats_bench: %s\n", PQerrorMessage(connection));
        return 1;
    }
    const QByteArray claims = claimsOf(company.owner.client->currentSession()->accessToken);
    const QByteArray userId = company.owner.user.id.toUtf8();
    const QByteArray companyId = company.id.toUtf8();
    // The statements the floor runs, with the role and claims of the owner's session.
    const auto countInProcess = [&](int counts[3]) {
        PQclear(PQexec(connection, "begin"));
        const char *setting[] = {claims.constData(), userId.constData()};
        PQclear(
            PQexecParams(connection,
                         "select set_config('role', 'authenticated', true), set_config('request.jwt.claims', $1, true),"
                         " set_config('request.jwt.claim.sub', $2, true),"
                         " set_config('request.jwt.claim.role', 'authenticated', true)",
                         2, nullptr, setting, nullptr, nullptr, 0));
        const char *company[] = {companyId.constData()};
        PGresult *result =
            PQexecParams(connection,
                         "select (select count(*) from public.customers where company_id = $1 and active),"
                         " (select count(*) from public.interventions where company_id = $1"
                         "  and (status is null or status not in ('closed', 'cancelled'))),"
                         " (select count(*) from public.user_presence_online where company_id = $1)",
                         1, nullptr, company, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
        for (int i = 0; i < 3; ++i)
            counts[i] = ok ? std::atoi(PQgetvalue(result, 0, i)) : -1;
        PQclear(result);
        PQclear(PQexec(connection, "commit"));
    };
    // Every sample must count the rows made; users online is whatever the service's own presence
    // made it, the same on both sides.
    const auto checkLoad = [](const DashboardStats &stats) {
        bench::check(stats.activeCustomers == kActiveCustomers && stats.interventionsToClose == kInterventionsToClose,
                     "dashboard_stats_bench",
                     QStringLiteral("the service counted %1 customers and %2 to close")
                         .arg(stats.activeCustomers)
                         .arg(stats.interventionsToClose));
    };
    DashboardStats last;
    int counted[3] = {-1, -1, -1};
    const bench::Paired samples = bench::alternate(
        2, runs,
        [&] {
            const double ms = bench::timeMs([&] { last = awaitTask(service.load(company.id), 120000); });
            checkLoad(last);
            return ms;
        },
        [&] {
            const double ms = bench::timeMs([&] { countInProcess(counted); });
            bench::check(counted[0] == kActiveCustomers && counted[1] == kInterventionsToClose && counted[2] >= 0,
                         "dashboard_stats_bench",
                         QStringLiteral("in process: %1 customers, %2 to close, %3 online")
                             .arg(counted[0])
                             .arg(counted[1])
                             .arg(counted[2]));
            return ms;
        });
    PQfinish(connection);
    std::printf("load: %d customers, %d to close, %d online; in process: %d, %d, %d\n", last.activeCustomers,
                last.interventionsToClose, last.usersOnline, counted[0], counted[1], counted[2]);
    bench::check(counted[2] == last.usersOnline, "dashboard_stats_bench",
                 QStringLiteral("users online: %1 by the service, %2 in process").arg(last.usersOnline).arg(counted[2]));
    bench::print(samples, "DashboardStatsService.load", "the same counts in process, owner's claims");
    return 0;
}

} // namespace dashboard_stats_bench
