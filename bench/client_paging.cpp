// 10,000 rows read through the client's paging helper (pages of 1000, over HTTP,
// as a signed-in user) against the same rows read with psql over the socket.
// The two run in turn after a warm-up pair. Needs MORVANE_BACKEND_ENV (a --test backend).
#include "paired_timing.h"

#include "backend_client/read_paged.h"
#include "support/await.h"
#include "support/test_backend.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace client_paging_bench {

// Both readers get the same table, and each checks its own row count. A wrong count sets a flag
// instead of stopping the run, so the flag is looked at once, after the last pair. An exception
// from the setup or a read ends in the catch below. Either way the exit code is 1 and no timings
// are printed.
int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0, so "abc" and "1" both give 3 rounds.
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    constexpr int kRows = 10000;
    try {
        TestBackend backend;
        // PostgreSQL folds unquoted names to lower case, and the SQL here leaves the name unquoted
        // while the client gets it as a string. Lower case from the start keeps both on the same
        // table.
        const QString table = TestBackend::uniqueName(QStringLiteral("bench_paging")).toLower();
        backend.sql(QStringLiteral("create table public.%1 (id int primary key, company_id uuid not null, name text,"
                                   " city text, phone text, email text, score int, active boolean,"
                                   " created_at timestamptz, note text)").arg(table));
        // Row 75, for example, gets city "Città 25", score 75, active false and a note of 35
        // letters. created_at goes back one hour per id, so newest first is also id 1 first.
        backend.sql(QStringLiteral("insert into public.%1 select g, '8d6b6f5e-2a54-4a2d-9b1e-6b3b2f1c0a11',"
                                   " 'Cliente ' || g, 'Città ' || (g % 50), '+39 02 ' || g, 'c' || g || '@example.com',"
                                   " g % 100, g % 3 <> 0, now() - g * interval '1 hour', repeat('n', g % 40)"
                                   " from generate_series(1, %2) g").arg(table).arg(kRows));
        backend.sql(QStringLiteral("grant select on public.%1 to authenticated").arg(table));
        backend.sql(QStringLiteral("analyze public.%1").arg(table));

        // A company's owner, signed in on the device the company approved, as the application reads.
        const TestCompany company = backend.createCompany();
        BackendClient *client = company.owner.client.get();

        // Must stay the same order as the client's below. The primary key comes last, so equal
        // timestamps would still leave one fixed order across page boundaries.
        const QString query = QStringLiteral("select * from public.%1 order by created_at desc nulls last, id").arg(table);
        bool failed = false;
        const auto viaClient = [&] {
            const QList<QJsonObject> rows =
                awaitTask(readPaged(client->from(table)
                                        .select(QStringLiteral("*"))
                                        .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                        .order(QStringLiteral("id")),
                                    1000),
                          120000);
            if (rows.size() != kRows) {
                std::fprintf(stderr, "client read %lld rows\n", static_cast<long long>(rows.size()));
                failed = true;
            }
        };
        const auto viaPsql = [&] {
            QProcess psql;
            psql.start(QStringLiteral("psql"), {backend.pgConninfo(), QStringLiteral("-AtX"), QStringLiteral("-c"), query});
            psql.waitForFinished(120000);
            const QByteArray out = psql.readAllStandardOutput();
            // -A and -t leave one line per row with no header or footer, and no value holds a line
            // break, so counting line ends counts rows.
            if (psql.exitCode() != 0 || out.count('\n') != kRows) {
                std::fprintf(stderr, "psql failed: %s\n", psql.readAllStandardError().constData());
                failed = true;
            }
        };
        const bench::Paired times = bench::alternate(1, rounds, [&] { return bench::timeMs(viaClient); },
                                                     [&] { return bench::timeMs(viaPsql); });
        if (failed)
            return 1;
        backend.sql(QStringLiteral("drop table public.%1").arg(table));

        std::printf("rows %d\n", kRows);
        bench::print(times, "client paging helper (pages of 1000)", "psql (one query, process start included)");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace client_paging_bench
