// Requests per second and p99 of a simple authenticated /rest/v1 read at 1, 8 and 32 clients, on
// two running backends (A and B, e.g. before and after a change), each against the same read run
// on its own PostgreSQL alone (the same transaction: role, claims, query). A and B alternate,
// round by round, and within a round the backend and its PostgreSQL alternate; the first round
// warms up and is not counted. Prints the median and the minimum over rounds, and the ratios.
// usage: backend_request_rate <A backend.env> <B backend.env> [seconds per run] [rounds]
//        backend_request_rate --load <backend.env> <clients> <seconds>: only the backend's reads, once,
//        with the requests counted (for a profiler or a system-call count attached to the server)
// Both backends must run with --test (the bench makes its own user, company and rows). The user
// signs in on a device the company approved, as the application does, and every timed read must
// give back the company's 20 rows: a read the backend refuses or answers empty is a failure.
#include "backend_bench_owner.h"

#include "paired_timing.h"

#include <httplib.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string sqlValue(PGconn *c, const std::string &sql, const std::vector<std::string> &params = {})
{
    std::vector<const char *> values;
    for (const auto &p : params)
        values.push_back(p.c_str());
    PGresult *r = PQexecParams(c, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK && PQresultStatus(r) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(c));
        std::exit(1);
    }
    std::string value = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    return value;
}

struct Target
{
    std::string name;
    std::string url;
    std::string anonKey;
    std::string conninfo;
    std::string token;
    std::string claims;
    std::string userId;
    std::string companyId;
};

std::string readPath(const Target &t)
{
    return "/rest/v1/customers?select=id,last_name&company_id=eq." + t.companyId + "&order=last_name&limit=20";
}

// A string member of a flat JSON object; the backend writes a space after the colon, the auth
// server none, so both are read.
std::string field(const std::string &json, const std::string &key)
{
    auto at = json.find("\"" + key + "\":");
    if (at == std::string::npos)
        return {};
    at += key.size() + 3;
    while (at < json.size() && json[at] == ' ')
        ++at;
    if (at >= json.size() || json[at] != '"')
        return {};
    const auto start = at + 1;
    return json.substr(start, json.find('"', start) - start);
}

constexpr int kRows = 20;

// Rows in a JSON array of objects that each carry an "id".
int rowsIn(const std::string &json)
{
    int rows = 0;
    for (std::size_t at = json.find("\"id\""); at != std::string::npos; at = json.find("\"id\"", at + 4))
        ++rows;
    return rows;
}

std::string base64UrlDecode(std::string text)
{
    for (char &c : text)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0;
    int buffer = 0;
    for (char c : text) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string::npos)
            break;
        buffer = (buffer << 6) | int(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xff));
        }
    }
    return out;
}

// A device credential in the form the backend takes: 43 characters of URL-safe Base64.
std::string deviceCredential()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string credential;
    unsigned long long seed = static_cast<unsigned long long>(Clock::now().time_since_epoch().count());
    for (int i = 0; i < 43; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        credential.push_back(alphabet[(seed >> 33) % 64]);
    }
    return credential;
}

[[noreturn]] void fail(const std::string &name, const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", name.c_str(), what.c_str());
    std::exit(1);
}

Target prepare(const std::string &name, const std::string &envFile)
{
    auto env = bench::readBackendEnv(envFile);
    Target t{name, env["MORVANE_BACKEND_URL"], env["MORVANE_BACKEND_ANON_KEY"], env["MORVANE_BACKEND_PG_CONNINFO"], {}, {}, {}, {}};
    httplib::Client client(t.url);
    const std::string email = "bench-" + std::to_string(Clock::now().time_since_epoch().count()) + "@example.test";
    const auto created = client.Post("/admin/v1/users", {{"Authorization", "Bearer " + env["MORVANE_BACKEND_SERVICE_KEY"]}},
                                     "{\"email\":\"" + email + "\",\"password\":\"Password-1\"}", "application/json");
    t.userId = created ? field(created->body, "id") : std::string();
    PGconn *c = PQconnectdb(t.conninfo.c_str());
    t.companyId = sqlValue(c, "insert into companies (name) values ('Bench') returning id");
    sqlValue(c, "insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)", {t.companyId, t.userId});
    sqlValue(c, "insert into customers (company_id, last_name) select $1, 'C' || g from generate_series(1, 20) g", {t.companyId});
    PQfinish(c);
    const auto signedIn = client.Post("/auth/v1/token?grant_type=password", {{"apikey", t.anonKey}},
                                      "{\"email\":\"" + email + "\",\"password\":\"Password-1\"}", "application/json");
    t.token = signedIn ? field(signedIn->body, "access_token") : std::string();
    if (t.userId.empty() || t.token.empty())
        fail(name, "cannot prepare the bench user");
    // The company's first administrator device is approved by the backend's own rule.
    const httplib::Headers headers = {{"apikey", t.anonKey}, {"Authorization", "Bearer " + t.token}};
    const auto device = client.Post("/rest/v1/rpc/app_device_command", headers,
                                    "{\"action\":\"register\",\"input\":{\"company_id\":\"" + t.companyId
                                        + "\",\"platform\":\"windows\",\"credential\":\"" + deviceCredential()
                                        + "\",\"label\":\"Bench\"}}",
                                    "application/json");
    if (!device || field(device->body, "state") != "approved")
        fail(name, "the bench device was not approved: " + (device ? device->body : std::string("no answer")));
    // The floor runs under the very claims the backend sets from this token, session included.
    const std::string token = t.token;
    const std::size_t dot = token.find('.');
    t.claims = base64UrlDecode(token.substr(dot + 1, token.find('.', dot + 1) - dot - 1));
    if (t.claims.find(t.userId) == std::string::npos)
        fail(name, "cannot read the token's claims");
    const auto read = client.Get(readPath(t), headers);
    if (!read || read->status != 200 || rowsIn(read->body) != kRows)
        fail(name,
             "the signed-in read did not give the company's rows: " + (read ? read->body : std::string("no answer")));
    return t;
}

struct Result
{
    double rps = 0;
    double p99Ms = 0;
    long failures = 0;
};

Result summarize(std::vector<std::vector<double>> &perClient, double seconds, long failures)
{
    std::vector<double> all;
    for (auto &v : perClient)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    Result r;
    r.rps = all.size() / seconds;
    r.p99Ms = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
    r.failures = failures;
    return r;
}

template <typename Setup, typename Once>
Result run(int clients, double seconds, Setup setup, Once once)
{
    std::vector<std::vector<double>> latencies(clients);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    std::atomic<long> failures{0};
    Clock::time_point end;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            auto state = setup();
            while (!go)
                std::this_thread::yield();
            while (Clock::now() < end) {
                const auto t0 = Clock::now();
                // A failed request (a refused or dropped connection) is counted, not timed.
                if (!once(*state)) {
                    ++failures;
                    continue;
                }
                latencies[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // connections open before the clock starts
    end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go = true;
    for (auto &t : threads)
        t.join();
    return summarize(latencies, seconds, failures);
}

Result runHttp(const Target &t, int clients, double seconds)
{
    const std::string path = readPath(t);
    const httplib::Headers headers = {{"apikey", t.anonKey}, {"Authorization", "Bearer " + t.token}};
    return run(
        clients, seconds,
        [&] {
            auto client = std::make_unique<httplib::Client>(t.url);
            client->set_keep_alive(true);
            return client;
        },
        [&](httplib::Client &client) {
            const auto reply = client.Get(path, headers);
            return reply && reply->status == 200 && rowsIn(reply->body) == kRows;
        });
}

struct PgState
{
    explicit PgState(const std::string &conninfo) : c(PQconnectdb(conninfo.c_str())) {}
    PgState(const PgState &) = delete;
    PgState &operator=(const PgState &) = delete;
    ~PgState() { PQfinish(c); }
    PGconn *c;
};

Result runPg(const Target &t, int clients, double seconds)
{
    return run(
        clients, seconds, [&] { return std::make_unique<PgState>(t.conninfo); },
        [&](PgState &s) {
            PQclear(PQexec(s.c, "BEGIN"));
            const char *claims[] = {"authenticated", t.claims.c_str(), t.userId.c_str()};
            PQclear(PQexecParams(s.c,
                                 "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
                                 "set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true)",
                                 3, nullptr, claims, nullptr, nullptr, 0));
            const char *company[] = {t.companyId.c_str()};
            PGresult *r = PQexecParams(s.c,
                                       "select coalesce(json_agg(_t), '[]') from (select id, last_name from customers "
                                       "where company_id = $1 order by last_name limit 20) _t",
                                       1, nullptr, company, nullptr, nullptr, 0);
            const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && rowsIn(PQgetvalue(r, 0, 0)) == kRows;
            PQclear(r);
            PQclear(PQexec(s.c, "COMMIT"));
            return ok;
        });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--load") {
        const Target target = prepare("A", argv[2]);
        const double seconds = std::atof(argv[4]);
        const Result r = runHttp(target, std::atoi(argv[3]), seconds);
        std::printf("%.0f requests, %.0f r/s, p99 %.2f ms, %ld failed\n", r.rps * seconds, r.rps, r.p99Ms, r.failures);
        return r.failures > 0 || r.rps <= 0 ? 1 : 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <A backend.env> <B backend.env> [seconds per run] [rounds]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 2.0;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    std::vector<Target> targets = {prepare("A", argv[1]), prepare("B", argv[2])};
    const std::vector<int> clientCounts = {1, 8, 32};
    // [target][clients] -> per-round figures
    std::map<std::pair<int, int>, std::vector<Result>> http, pg;
    for (int round = 0; round <= rounds; ++round) {
        for (int clients : clientCounts) {
            for (int t = 0; t < int(targets.size()); ++t) {
                const Result h = runHttp(targets[t], clients, seconds);
                const Result p = runPg(targets[t], clients, seconds);
                if (round == 0)
                    continue; // warm-up
                http[{t, clients}].push_back(h);
                pg[{t, clients}].push_back(p);
            }
        }
    }
    std::printf("%-3s %7s | %-21s %8s | %-21s %8s | %-15s | %s\n", "", "clients", "backend r/s med (min)", "p99 ms",
                "pg r/s med (min)", "p99 ms", "ratio med/pairs", "failed requests");
    long failedInAll = 0;
    for (int t = 0; t < int(targets.size()); ++t) {
        for (int clients : clientCounts) {
            std::vector<double> hr, hp, pr, pp, pairs;
            long failed = 0;
            const auto &h = http[{t, clients}];
            const auto &p = pg[{t, clients}];
            for (std::size_t i = 0; i < h.size(); ++i) {
                hr.push_back(h[i].rps);
                hp.push_back(h[i].p99Ms);
                failed += h[i].failures + p[i].failures;
                pr.push_back(p[i].rps);
                pp.push_back(p[i].p99Ms);
                pairs.push_back(p[i].rps > 0 ? h[i].rps / p[i].rps : 0);
            }
            using bench::median;
            using bench::minimum;
            std::printf("%-3s %7d | %10.0f (%8.0f) %8.2f | %10.0f (%8.0f) %8.2f | %6.2f / %6.2f | %ld\n", targets[t].name.c_str(),
                        clients, median(hr), minimum(hr), median(hp), median(pr), minimum(pr), median(pp),
                        median(pr) > 0 ? median(hr) / median(pr) : 0, median(pairs), failed);
            failedInAll += failed;
        }
    }
    // A refused or empty read was not timed; the figures then stand on fewer requests than claimed.
    if (failedInAll > 0) {
        std::fprintf(stderr, "%ld reads failed or did not give the company's %d rows\n", failedInAll, kRows);
        return 1;
    }
    return 0;
}
