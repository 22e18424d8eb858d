// A page of 1000 rows of a 10-column table read through the running backend's /rest/v1,
// against the same json_agg query run directly on its PostgreSQL. Prints medians and their ratio.
// usage: backend_rest_http_bench <backend.env of a backend started with --test> [rounds]
#include <httplib.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::map<std::string, std::string> readEnv(const std::string &path)
{
    std::map<std::string, std::string> env;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            value = value.substr(1, value.size() - 2);
        env[line.substr(0, eq)] = value;
    }
    return env;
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <backend.env> [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
    auto env = readEnv(argv[1]);
    PGconn *c = PQconnectdb(env["MORVANE_BACKEND_PG_CONNINFO"].c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "no database (was the backend started with --test?): %s\n", PQerrorMessage(c));
        return 1;
    }
    if (!exec(c, "drop table if exists public.bench_rows; "
                 "create table public.bench_rows (id int primary key, name text, city text, amount numeric(12,2), "
                 "quantity int, active boolean, created_at timestamptz, note text, code text, score double precision); "
                 "insert into public.bench_rows select i, 'Name ' || i, 'City ' || (i % 50), i * 1.25, i % 17, i % 3 = 0, "
                 "now() - make_interval(mins => i), repeat('n', 40), md5(i::text), i / 7.0 from generate_series(1, 1000) i; "
                 "grant select on public.bench_rows to anon, authenticated; analyze public.bench_rows"))
        return 1;
    const std::string direct = "select coalesce(json_agg(t), '[]')::text from (select * from public.bench_rows order by id limit 1000) t";

    const std::string url = env["MORVANE_BACKEND_URL"];
    httplib::Client client(url);
    client.set_keep_alive(true);
    const httplib::Headers headers{{"apikey", env["MORVANE_BACKEND_ANON_KEY"]}, {"Authorization", "Bearer " + env["MORVANE_BACKEND_ANON_KEY"]}};
    const std::string path = "/rest/v1/bench_rows?select=*&order=id.asc&limit=1000";

    using clock = std::chrono::steady_clock;
    std::vector<double> viaRest, viaDirect;
    std::size_t restBytes = 0, directBytes = 0;
    for (int i = 0; i < rounds + 10; ++i) {
        // Alternating samples, so a slow moment of the machine hits both sides alike.
        const auto t0 = clock::now();
        auto reply = client.Get(path, headers);
        const auto t1 = clock::now();
        PGresult *r = PQexec(c, direct.c_str());
        const auto t2 = clock::now();
        if (!reply || reply->status != 200 || PQresultStatus(r) != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "request failed: %d\n", reply ? reply->status : -1);
            return 1;
        }
        restBytes = reply->body.size();
        directBytes = static_cast<std::size_t>(PQgetlength(r, 0, 0));
        PQclear(r);
        if (i < 10)
            continue;   // warm-up
        viaRest.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        viaDirect.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    exec(c, "drop table public.bench_rows");
    PQfinish(c);
    const double rest = median(viaRest), db = median(viaDirect);
    std::printf("rows=1000 columns=10 rounds=%d\nrest   median %.3f ms (%zu bytes)\ndirect median %.3f ms (%zu bytes)\nratio  %.2f\n", rounds, rest,
                restBytes, db, directBytes, rest / db);
    return 0;
}
