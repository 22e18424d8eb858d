// The dashboard's three figures for a company with 20,000 customers and 20,000 interventions,
// counted as the page does every 30 seconds (DashboardStatsService::load, signed in as the
// owner), against psql counting the same rows with select count(*) over the socket.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
#include "paired_timing.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "services/home/dashboard_stats_service.h"
#include "services/session/presence_service.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    const QString query =
        QStringLiteral("select (select count(*) from public.customers where company_id = '%1' and active),"
                       " (select count(*) from public.interventions where company_id = '%1'"
                       "  and coalesce(status, '') not in ('closed', 'cancelled')),"
                       " (select count(*) from public.user_presence where company_id = '%1'"
                       "  and last_seen_at >= now() - interval '120 seconds')")
            .arg(company.id);
    DashboardStats last;
    QByteArray counted;
    const bench::Paired samples = bench::alternate(
        2, 15,
        [&] { return bench::timeMs([&] { last = awaitTask(service.load(company.id), 120000); }); },
        [&] {
            return bench::timeMs([&] {
                QProcess psql;
                psql.start(QStringLiteral("psql"), {backend.pgConninfo(), QStringLiteral("-AtX"), QStringLiteral("-c"), query});
                psql.waitForFinished(120000);
                counted = psql.readAllStandardOutput().trimmed();
            });
        });
    std::printf("load: %d customers, %d to close, %d online; psql: %s\n", last.activeCustomers,
                last.interventionsToClose, last.usersOnline, counted.constData());
    bench::print(samples, "DashboardStatsService.load", "psql select count(*)");
    return 0;
}
