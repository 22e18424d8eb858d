// A page of 1000 rows of a 10-column table read through the running backend's /rest/v1,
// against the same json_agg query run directly on its PostgreSQL, in turn after warm-up runs.
// usage: backend_rest_http_bench <backend.env of a backend started with --test> [rounds]
#include "backend_bench_owner.h"
#include "paired_timing.h"

#include <httplib.h>
#include <libpq-fe.h>

#include <cstdio>
#include <string>

namespace {

// The rows of a JSON page, by their "id" keys: every sample must have read the whole page.
std::size_t rowsIn(const std::string &json)
{
    std::size_t rows = 0;
    for (std::size_t at = json.find("\"id\":"); at != std::string::npos; at = json.find("\"id\":", at + 5))
        ++rows;
    return rows;
}

bool exec(PGconn *c, const char *sql)
{
    PGresult *r = PQexec(c, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "%s\n", PQerrorMessage(c));
    PQclear(r);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <backend.env> [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    // Read as the application reads: a company's owner on a device the company approved.
    const bench::BackendOwner owner = bench::signInBackendOwner(bench::readBackendEnv(argv[1]), "backend_rest_http_bench", 0);
    PGconn *c = PQconnectdb(owner.conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "no database (was the backend started with --test?): %s\n", PQerrorMessage(c));
        return 1;
    }
    if (!exec(c, "drop table if exists public.bench_rows; "
                 "create table public.bench_rows (id int primary key, name text, city text, amount numeric(12,2), "
                 "quantity int, active boolean, created_at timestamptz, note text, code text, score double precision); "
                 "insert into public.bench_rows select i, 'Name ' || i, 'City ' || (i % 50), i * 1.25, i % 17, i % 3 = 0, "
                 "now() - make_interval(mins => i), repeat('n', 40), md5(i::text), i / 7.0 from generate_series(1, 1000) i; "
                 "grant select on public.bench_rows to authenticated; analyze public.bench_rows"))
        return 1;
    // The statement as the backend runs it, the aggregate sent as `json`: with a cast to `text` the
    // same statement took about 1.3 times as long, which made this floor slower than the REST read
    // that runs this query and more.
    const std::string direct = "select coalesce(json_agg(t), '[]') from (select * from public.bench_rows order by id limit 1000) t";

    httplib::Client client(owner.url);
    client.set_keep_alive(true);
    const httplib::Headers headers{{"apikey", owner.anonKey}, {"Authorization", "Bearer " + owner.token}};
    const std::string path = "/rest/v1/bench_rows?select=*&order=id.asc&limit=1000";

    std::size_t restBytes = 0, directBytes = 0;
    bool failed = false;
    const auto viaRest = [&] {
        auto reply = client.Get(path, headers);
        if (!reply || reply->status != 200) {
            std::fprintf(stderr, "request failed: %d\n", reply ? reply->status : -1);
            failed = true;
            return;
        }
        restBytes = reply->body.size();
        if (rowsIn(reply->body) != 1000) {
            std::fprintf(stderr, "the REST page gave %zu rows, not 1000\n", rowsIn(reply->body));
            failed = true;
        }
    };
    const auto viaDirect = [&] {
        PGresult *r = PQexec(c, direct.c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK || rowsIn(PQgetvalue(r, 0, 0)) != 1000)
            failed = true;
        else
            directBytes = static_cast<std::size_t>(PQgetlength(r, 0, 0));
        PQclear(r);
    };
    const bench::Paired times = bench::alternate(10, rounds, [&] { return bench::timeMs(viaRest); },
                                                 [&] { return bench::timeMs(viaDirect); });
    exec(c, "drop table public.bench_rows");
    PQfinish(c);
    if (failed)
        return 1;
    std::printf("rows=1000 columns=10; %zu bytes (rest), %zu bytes (direct)\n", restBytes, directBytes);
    bench::print(times, "rest over HTTP", "direct json_agg");
    return 0;
}
