// The client's read of a company's customers and interventions (100,000 of each, or as many as
// asked), the calls the two pages make, against PostgreSQL producing the same rows as JSON: the
// same columns, filter and order (the interventions with their customer, system and site), one
// `json_agg` over libpq on the database the local backend uses. Beside them, the same query read
// one page after another with the records built on this thread, as the services read before their
// lanes. The three run in turn after a warm-up round; every read must hold every row, and every
// floor as many.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   list_read_bench [rows] [pairs]
#include "bench_checks.h"
#include "list_rows.h"
#include "paired_timing.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged_each.h"
#include "services/customers/customer_service.h"
#include "services/interventions/intervention_service.h"

#include <QCoreApplication>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>

namespace list_read_bench {

namespace {

constexpr const char *kBench = "list_read_bench";

// The customers page's columns, filter and order.
QString customersFloor(const QString &companyId)
{
    return QStringLiteral("select json_agg(t) from (select %1 from public.customers"
                          " where company_id = '%2' and active order by created_at desc nulls last, id) t")
        .arg(CustomerService::recordColumns(), companyId);
}

// The interventions page's: every column, and its customer's, system's and site's as objects.
QString interventionsFloor(const QString &companyId)
{
    return QStringLiteral(
               "select json_agg(t) from (select i.*,"
               " (select row_to_json(c) from (select customer_type, first_name, last_name, company_name, email,"
               "   address, postal_code, city, province from public.customers where id = i.customer_id) c) as customers,"
               " (select row_to_json(s) from (select name, address, city, province, postal_code from public.systems"
               "   where id = i.system_id) s) as systems,"
               " (select row_to_json(w) from (select name from public.sites where id = i.site_id) w) as sites"
               " from public.interventions i where i.company_id = '%1'"
               " order by i.scheduled_at desc nulls last, i.id) t")
        .arg(companyId);
}

// The rows as one JSON text, received over the database's socket; checks that it holds `rows` rows.
double floorMs(PGconn *connection, const QString &query, int rows)
{
    const QByteArray sql = query.toUtf8();
    PGresult *result = nullptr;
    const double ms = bench::timeMs([&] { result = PQexec(connection, sql.constData()); });
    const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
    const QByteArray json = ok ? QByteArray(PQgetvalue(result, 0, 0), PQgetlength(result, 0, 0)) : QByteArray();
    const QString error = QString::fromUtf8(PQresultErrorMessage(result));
    PQclear(result);
    bench::check(ok, kBench, QStringLiteral("the floor's query failed: %1").arg(error));
    // Both lists put `id` first in each row.
    bench::check(json.count("{\"id\":") == rows, kBench,
                 QStringLiteral("the floor produced %1 rows of %2").arg(json.count("{\"id\":")).arg(rows));
    return ms;
}

// The list read one page after another, each page made into records here while the next is on
// its way: the services' read before it was split into lanes.
template<typename T>
double oneLaneMs(PostgrestBuilder query, int rows, const char *what)
{
    QList<T> records;
    std::function<void(const QList<QJsonObject> &)> take = [&records](const QList<QJsonObject> &page) {
        for (const QJsonObject &row : page)
            records.append(T::fromMap(row));
    };
    const double ms = bench::timeMs([&] { awaitTask(readPagedEach(query, 1000, take), bench::kDeadlineMs); });
    bench::check(records.size() == rows, kBench,
                 QStringLiteral("the one-lane read held %1 %2 of %3").arg(records.size()).arg(QLatin1String(what)).arg(rows));
    return ms;
}

// Each round: the service's read, the one-lane read, the floor.
struct Rounds
{
    bench::Paired againstFloor;
    bench::Paired oneLaneAgainstFloor;
};

Rounds rounds(int pairs, const std::function<double()> &service, const std::function<double()> &oneLane,
              const std::function<double()> &floor)
{
    Rounds result;
    for (int i = 0; i <= pairs; ++i) {
        const double a = service();
        const double b = oneLane();
        const double f = floor();
        if (i == 0)
            continue; // warm-up
        result.againstFloor.a.push_back(a);
        result.againstFloor.b.push_back(f);
        result.oneLaneAgainstFloor.a.push_back(b);
        result.oneLaneAgainstFloor.b.push_back(f);
    }
    return result;
}

} // namespace

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    TestBackend backend;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    const TestCompany company = backend.createCompany();
    const QString companyId = company.id;
    bench::seedListRows(backend, companyId, rows);
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);

    CustomerService customers(BackendClient::instance());
    InterventionService interventions(BackendClient::instance());
    const auto readCustomers = [&] {
        qsizetype read = 0;
        const double ms = bench::timeMs([&] { read = awaitTask(customers.getCustomers(companyId), bench::kDeadlineMs).size(); });
        bench::check(read == rows, kBench, QStringLiteral("the client read %1 customers of %2").arg(read).arg(rows));
        return ms;
    };
    const auto readInterventions = [&] {
        qsizetype read = 0;
        const double ms =
            bench::timeMs([&] { read = awaitTask(interventions.getInterventions(companyId), bench::kDeadlineMs).size(); });
        bench::check(read == rows, kBench, QStringLiteral("the client read %1 interventions of %2").arg(read).arg(rows));
        return ms;
    };

    // The services' own queries, as they build them.
    BackendClient &client = BackendClient::instance();
    const PostgrestBuilder customersQuery = bench::customersQuery(client, companyId);
    const PostgrestBuilder interventionsQuery = bench::interventionsQuery(client, companyId);
    const QString customersSql = customersFloor(companyId);
    PGconn *connection = PQconnectdb(backend.pgConninfo().toUtf8().constData());
    bench::check(PQstatus(connection) == CONNECTION_OK, kBench,
                 QStringLiteral("no database connection: %1").arg(QString::fromUtf8(PQerrorMessage(connection))));
    const QString interventionsSql = interventionsFloor(companyId);

    const Rounds customerTimes = rounds(
        pairs, readCustomers, [&] { return oneLaneMs<Customer>(customersQuery, rows, "customers"); },
        [&] { return floorMs(connection, customersSql, rows); });
    const Rounds interventionTimes = rounds(
        pairs, readInterventions, [&] { return oneLaneMs<Intervention>(interventionsQuery, rows, "interventions"); },
        [&] { return floorMs(connection, interventionsSql, rows); });

    PQfinish(connection);
    std::printf("%d customers, %d interventions of one company\n", rows, rows);
    bench::print(customerTimes.againstFloor, "customers: CustomerService::getCustomers",
                 "customers: PostgreSQL json_agg (libpq)");
    bench::print(customerTimes.oneLaneAgainstFloor, "customers: one lane, records on this thread",
                 "customers: PostgreSQL json_agg (libpq)");
    bench::print(interventionTimes.againstFloor, "interventions: InterventionService::getInterventions",
                 "interventions: PostgreSQL json_agg (libpq)");
    bench::print(interventionTimes.oneLaneAgainstFloor, "interventions: one lane, records on this thread",
                 "interventions: PostgreSQL json_agg (libpq)");
    return 0;
}

} // namespace list_read_bench
