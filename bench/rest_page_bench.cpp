// One page of 1000 rows x 10 columns read through the REST translation, against the
// json_agg query a hand-written server would run, in turn after warm-up runs.
#include "paired_timing.h"
#include "rest/rest_handler.h"
#include "rest_test_database.h"

#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

using morvane::test::execOrThrow;

namespace {

// Every sample must have read the whole page: a thousand rows, each with its "id".
void requirePage(const std::string &json, const char *who)
{
    std::size_t rows = 0;
    // The pattern's opening quote keeps "company_id" from matching. The search resumes five
    // characters on, the pattern's own length.
    for (std::size_t at = json.find("\"id\":"); at != std::string::npos; at = json.find("\"id\":", at + 5))
        ++rows;
    if (rows != 1000)
        throw std::runtime_error(std::string(who) + " gave " + std::to_string(rows) + " rows, not 1000");
}

} // namespace

int main(int argc, char **argv)
{
    // At least 5 rounds, also when the argument isn't a number, which `atoi` turns into 0.
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    PGconn *connection = PQconnectdb(morvane::test::restTestConninfo().c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::fprintf(stderr, "connection failed: %s", PQerrorMessage(connection));
        return 1;
    }
    // A random suffix makes it unlikely that two runs on the same database meet on one table name.
    const std::string table = "bench_page_" + std::to_string(std::random_device()() % 1000000u);
    try {
        execOrThrow(connection, "CREATE TABLE " + table + " (id int PRIMARY KEY, company_id uuid NOT NULL, "
                                "name text, city text, phone text, email text, score int, active boolean, "
                                "created_at timestamptz, note text)");
        // Of 1500 rows, the 500 whose number divides by 3 are inactive, which leaves exactly the
        // 1000 active ones that `requirePage` expects.
        execOrThrow(connection, "INSERT INTO " + table + " SELECT g, '8d6b6f5e-2a54-4a2d-9b1e-6b3b2f1c0a11', "
                                "'Cliente ' || g, 'Città ' || (g % 50), '+39 02 ' || g, 'c' || g || '@example.com', "
                                "g % 100, g % 3 <> 0, now() - g * interval '1 hour', repeat('n', g % 40) "
                                "FROM generate_series(1, 1500) g");
        // Both sides read as `authenticated`, which needs the grant. ANALYZE gives the planner
        // statistics on the fresh rows before timing starts.
        execOrThrow(connection, "GRANT SELECT ON " + table + " TO authenticated; ANALYZE " + table);

        // Role and claims are set for the transaction only, so they end with COMMIT and have to be
        // set again at each sample. Both sides pay for these statements equally. If `work` throws,
        // the transaction stays open until the handler below rolls it back.
        auto inTransaction = [&](const std::function<void()> &work) {
            execOrThrow(connection, "BEGIN");
            execOrThrow(connection, "SET LOCAL ROLE authenticated");
            execOrThrow(connection, "SELECT set_config('request.jwt.claims', '{\"role\":\"authenticated\"}', true)");
            work();
            execOrThrow(connection, "COMMIT");
        };

        morvane::backend::RestRequest request;
        request.method = "GET";
        request.path = table;
        request.query = {{"select", "*"}, {"active", "eq.true"}, {"order", "id.asc"}};
        // The range includes both ends, so 0-999 is 1000 rows, the same as the direct query's
        // LIMIT.
        request.headers = {{"range", "0-999"}, {"range-unit", "items"}};
        std::size_t viaRestBytes = 0;
        const auto viaRest = [&] {
            inTransaction([&] {
                const auto response = morvane::backend::handleRest(connection, request);
                if (response.status >= 300)
                    throw std::runtime_error(response.body);
                viaRestBytes = response.body.size();
                // Counting the rows falls inside the timing, here and in the direct query, so it
                // weighs on both.
                requirePage(response.body, "handleRest");
            });
        };
        std::size_t directBytes = 0;
        const std::string direct = "SELECT coalesce(json_agg(t), '[]') FROM (SELECT * FROM " + table
                                   + " WHERE active = $1 ORDER BY id LIMIT 1000) t";
        const auto viaSql = [&] {
            inTransaction([&] {
                const char *values[] = {"true"};
                PGresult *result = PQexecParams(connection, direct.c_str(), 1, nullptr, values, nullptr, nullptr, 0);
                if (PQresultStatus(result) != PGRES_TUPLES_OK)
                    throw std::runtime_error(PQresultErrorMessage(result));
                // Copied before PQclear, which frees the memory the value points into.
                const std::string page = PQgetvalue(result, 0, 0);
                PQclear(result);
                directBytes = page.size();
                requirePage(page, "the direct query");
            });
        };
        // Ten uncounted rounds come first. handleRest is side A, so a printed ratio above 1 means
        // it took longer than the direct query.
        const bench::Paired times = bench::alternate(10, rounds, [&] { return bench::timeMs(viaRest); },
                                                     [&] { return bench::timeMs(viaSql); });
        std::printf("rows 1000 x 10 columns; %zu bytes (handleRest), %zu bytes (direct json_agg)\n", viaRestBytes, directBytes);
        bench::print(times, "handleRest", "direct json_agg");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        // After a failed statement PostgreSQL refuses further commands until the transaction ends,
        // so the DROP needs this first. It also undoes the local role, which was only granted
        // SELECT.
        PQclear(PQexec(connection, "ROLLBACK"));
        execOrThrow(connection, "DROP TABLE IF EXISTS " + table);
        PQfinish(connection);
        return 1;
    }
    execOrThrow(connection, "DROP TABLE IF EXISTS " + table);
    PQfinish(connection);
    return 0;
}
