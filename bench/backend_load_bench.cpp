// The local backend under load, each figure against its floor:
//   rest        a page of 50 customers read by 1, 8 and 32 clients at once, signed in on an
//               approved device: throughput and p99 through /rest/v1 against the same statements
//               run on PostgreSQL alone (the REST translation on a plain connection as the API's
//               role), and the statements alone with and without the ended-session check;
//   slow        /auth/v1/health and the REST read while 1,000 clients trickle a header line every
//               2 s, against the same requests on the idle server;
//   uploads     the server's peak memory while 16 clients upload 100 MB each without credentials,
//               against its memory before, with health and the REST read timed meanwhile;
//   unlocks     another company's REST read (median, p99, share answered) while 60 clients of ten
//               members of one company unlock its password safe with their own PINs, against the
//               same read with no load, in the same run;
//   discovery   the same read while 60 clients of one company ask calendar-connect to discover a
//               CalDAV server that takes connections and never answers (a host of the bench's own
//               on 127.0.0.1:<silent port>: start the backend with --calendar-allow-host
//               127.0.0.1:<silent port>), against the same read with no load;
//   connections health and the REST read from 127.0.0.2 while 127.0.0.1 holds 8,300 connections
//               trickling a header line, against the same requests with no load;
//   floods      health and the REST read from 127.0.0.1, the application's own address, while 600
//               addresses hold 15 trickling connections each, and while 8,300 trickling connections
//               come from 127.0.0.1 itself, each flood opening a connection again as soon as the
//               server closes one; against the same requests with no load, in the same run.
//   places      another company's REST read, and its own calls for a place, while four companies
//               hold every place for remote calls (discovering the silent host) and while two hold
//               every place for derivations (unlocking their safes); against the same read with no
//               load, in the same run.
//   standin     the server's memory after 512 maximal OAuth stand-in events (the kind that carries
//               21,790 empty objects) and events filling four clients' shares, and after six
//               listings of them at once, against its memory before, in the same run;
//   tokens      the server's memory after 4,500 tokens of one account with 5 KB of metadata, each
//               used on the API and the relay, against its memory before.
// usage: backend_load_bench <data dir of a backend started with --test>
//            [rest|slow|uploads|unlocks|discovery|connections|floods|places|standin|tokens|all] [seconds] [silent port (47999)]
#include "backend_bench_owner.h"
#include "rest/rest_handler.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Ends the whole process with code 1, so a scenario that cannot measure prints no figure for the
// failed step. Because it never returns, callers go on after their check as if it had passed: a
// reply tested just before can be dereferenced on the next line.
[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "backend_load_bench: %s\n", what.c_str());
    std::exit(1);
}

// Takes the values by copy, so sorting leaves the caller's order alone. The rank is p times the
// count, cut down to a whole number: for 10 values p50 is index 5, the sixth smallest, and p99 is
// floor(9.9) = 9, the largest. No values give 0, which a printed row shows as 0 ms.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The clamp matters when p times the count reaches the count itself, as p = 1 would; without
    // it the index would be one past the end.
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Collects six bits for each character and emits a byte whenever eight are ready. "eyJ" has the
// values 30, 50 and 9: after two characters 12 bits hold 1970, and 1970 >> 4 is 123, an opening
// brace; four bits stay, the third character makes ten, and the next byte is 34, a double quote.
// Bits left at the end are dropped.
std::string base64UrlDecode(const std::string &text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        const auto at = alphabet.find(c);
        // Any character outside the alphabet ends the decoding, padding included, and what was
        // decoded so far is returned rather than an error.
        if (at == std::string::npos)
            break;
        // Bits already emitted are never cleared: they move up and fall off the top of the
        // unsigned value, and the mask below keeps just the eight wanted.
        value = (value << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((value >> bits) & 0xff));
        }
    }
    return out;
}

// What every scenario receives: where the server is, the keys, and the one signed-in owner whose
// page of customers is the read being timed. It is filled once in signIn and passed on by const
// reference, also to threads, so it must outlive them.
struct Setup
{
    std::string url;
    std::string anonKey;
    std::string serviceKey;
    std::string conninfo; // the superuser's
    std::string company;
    std::string token;
    // The payload of the token, decoded. floorWorker hands it to PostgreSQL as the API would, and
    // fatTokens uses it as the template of its tokens.
    json claims;
    // Stays 0 when backend.pid cannot be read. uploads refuses to run then, since it needs the
    // process's memory figures.
    long pid = 0;
};

// An owner of a company of 500 customers, signed in with its approved device.
Setup signIn(const std::string &dataDir)
{
    // 500 customers are ten times what a page returns, so the limit of 50 really cuts the result
    // and realRows can demand exactly 50.
    const bench::BackendOwner owner = bench::signInBackendOwner(bench::readBackendEnv(dataDir + "/backend.env"),
                                                                "backend_load_bench", 500);
    // The values are positional and must follow the order of Setup's fields; claims and pid are
    // filled in below, once the token is known.
    Setup s{owner.url, owner.anonKey, owner.serviceKey, owner.conninfo, owner.company, owner.token, {}, 0};
    std::ifstream pid(dataDir + "/backend.pid");
    pid >> s.pid;
    const auto dot = s.token.find('.');
    // The payload lies between the first and the second dot. For "aa.bbbb.cc" the dots are at 2
    // and 7, so the piece starts at 3 and is 7 - 2 - 1 = 4 characters long. The signature is not
    // looked at: the token comes straight from the sign-in and just its claims are needed.
    s.claims = json::parse(base64UrlDecode(s.token.substr(dot + 1, s.token.find('.', dot + 1) - dot - 1)));
    return s;
}

// What the backend holds (at the end of the file): the OAuth stand-in's events, the verified-token cache.
void standInMemory(const Setup &s, const std::string &relayUrl);
// main calls both functions before their definitions, which sit in a second unnamed namespace
// below it. In one translation unit that is the same namespace, so these declarations and those
// definitions match.
void fatTokens(const Setup &s, const std::string &relayUrl);
long residentMegabytes(long pid, const char *field);

// Columns, filter, order and limit must stay equal to the query built in floorWorker; otherwise
// the REST figure and its floor would time different statements.
const char *const kPage = "/rest/v1/customers?select=id,last_name,city&company_id=eq.{c}&order=last_name.asc,id.asc&limit=50";

std::string page(const Setup &s)
{
    // A copy of the template, in which the three characters of the placeholder give way to the
    // company's id.
    std::string path = kPage;
    path.replace(path.find("{c}"), 3, s.company);
    return path;
}

// A read that timed real rows: 50 customers of the bench's company.
bool realRows(const std::string &body)
{
    // Parsing without exceptions turns malformed text into a discarded value, which is no array,
    // so a broken body reads as false instead of throwing. The order of the tests counts: the
    // first row is touched after the size has been found to be 50.
    const json rows = json::parse(body, nullptr, false);
    return rows.is_array() && rows.size() == 50 && rows[0].value("last_name", "").rfind("Cliente ", 0) == 0;
}

// The result of one load(): the rate divides the completed requests by the seconds asked for, not
// by the time the threads really took.
struct Run
{
    double perSecond = 0;
    double p99 = 0; // ms
    std::size_t requests = 0;
};

// `clients` threads, each doing `work` for `seconds`; every call is one timed request.
template <typename MakeWorker> Run load(int clients, double seconds, MakeWorker makeWorker)
{
    // One list for each thread, all created before the threads start, so a thread appends to its
    // own list without a lock and the outer vector never moves.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    // The window opens before the threads exist, so starting them and connecting their workers
    // uses up part of it, though neither enters a latency. A request begun just before the end is
    // still finished and counted.
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            // The worker is built inside its thread, so each client has its own connection. Two
            // threads may not use one PGconn at the same time, and sharing an HTTP client would
            // not be a load of several clients.
            auto work = makeWorker();
            while (Clock::now() < end) {
                const auto start = Clock::now();
                // A failed request stops this thread alone; the others run on to the end of the
                // window, and the failure is reported after all have been joined.
                if (!work()) {
                    failed = true;
                    return;
                }
                latencies[static_cast<std::size_t>(i)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // Checked after the joins, so the process does not exit while workers are still running. One
    // failed request voids the whole run, since a rate that includes errors would compare
    // different work.
    if (failed)
        fail("a request failed or read no rows");
    std::vector<double> all;
    for (const auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    // The latencies of all clients are merged before the percentile, so p99 is that of the whole
    // load and not a mean of each client's. 4,000 calls in a window of 5 s give 800 a second,
    // whatever the number of clients.
    return Run{static_cast<double>(all.size()) / seconds, percentile(all, 0.99), all.size()};
}

// The statements one REST read runs, on a plain connection as the API's role: the caller's role
// and claims (with or without the ended-session check), the translated query, the commit.
std::function<bool()> floorWorker(const Setup &s, bool sessionCheck)
{
    // A shared pointer because std::function must be able to copy the closure that holds the
    // connection; PQfinish runs when the last copy goes. In a keyword conninfo string a later user
    // replaces an earlier one, so appending the role is enough to connect as the API does.
    auto connection = std::shared_ptr<PGconn>(PQconnectdb((s.conninfo + " user=morvane_api").c_str()), PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        fail("no database connection");
    morvane::backend::RestRequest request;
    request.method = "GET";
    request.path = "customers";
    // The same query as kPage with its parameters already split into names and values, as this
    // path has no HTTP parsing.
    request.query = {{"select", "id,last_name,city"}, {"company_id", "eq." + s.company}, {"order", "last_name.asc,id.asc"}, {"limit", "50"}};
    request.maxRows = 1000;
    // The claims are turned into text once, outside the timed calls, so the floor carries no cost
    // for JSON serialization. The subject and session claims must be strings, or the conversions
    // below throw.
    const std::string claims = s.claims.dump();
    const std::string user = s.claims["sub"];
    const std::string session = s.claims["session_id"];
    // Everything is captured by value: the closure is called long after this function has
    // returned, and the parameter array inside points into the captured strings.
    return [connection, request, claims, user, session, sessionCheck] {
        PGconn *c = connection.get();
        // The settings below are made with set_config's third argument true, so they last until
        // the transaction ends. Without this BEGIN they would be gone before the query runs; after
        // the COMMIT the connection is back to its own role for the next call.
        PQclear(PQexec(c, "BEGIN"));
        const char *values[] = {claims.c_str(), user.c_str(), "authenticated", session.c_str()};
        // Both forms take the same four parameters. The one without the check still selects $4,
        // because PostgreSQL refuses a bind whose number of values differs from the number the
        // statement uses. The two thus differ by the lookup in auth.sessions alone, which is the
        // cost being measured.
        const char *sql = sessionCheck
                              ? "select exists (select 1 from auth.sessions s where s.id = $4::uuid and s.user_id::text = $2), "
                                "set_config('role', $3, true), set_config('request.jwt.claims', $1, true), "
                                "set_config('request.jwt.claim.sub', $2, true), set_config('request.jwt.claim.role', $3, true)"
                              : "select $4::text, set_config('role', $3, true), set_config('request.jwt.claims', $1, true), "
                                "set_config('request.jwt.claim.sub', $2, true), set_config('request.jwt.claim.role', $3, true)";
        PQclear(PQexecParams(c, sql, 4, nullptr, values, nullptr, nullptr, 0));
        const auto answer = morvane::backend::handleRest(c, request);
        PQclear(PQexec(c, "COMMIT"));
        // The rows are parsed here just as in restWorker, so the bench's own cost of checking them
        // weighs on both sides of the comparison.
        return answer.status == 200 && realRows(answer.body);
    };
}

// The counterpart of floorWorker: one client for each worker, kept alive, so that after the first
// call neither side pays for a new connection. A reply that never came, another status or a wrong
// page makes the call false, and load() then ends the bench.
std::function<bool()> restWorker(const Setup &s)
{
    auto client = std::make_shared<httplib::Client>(s.url);
    client->set_keep_alive(true);
    const httplib::Headers headers{{"apikey", s.anonKey}, {"Authorization", "Bearer " + s.token}};
    const std::string path = page(s);
    return [client, headers, path] {
        auto reply = client->Get(path, headers);
        return reply && reply->status == 200 && realRows(reply->body);
    };
}

// Median of a figure over rounds.
double medianOf(std::vector<double> values)
{
    // Three rounds give index 1, the middle one. An even count gives the upper of the two middle
    // values: 2,000 readings give index 1,000.
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void rest(const Setup &s, double seconds)
{
    // Each figure in three rounds, the three kinds in turn, so a drift of the machine hits all.
    constexpr int kRounds = 3;
    std::printf("REST page of 50 customers; medians of %d rounds of %.0f s\n", kRounds, seconds);
    std::printf("%8s %12s %12s %12s %12s %12s %12s\n", "clients", "rest req/s", "floor req/s", "rest/floor", "rest p99 ms",
                "p99 ratio", "check cost");
    for (int clients : {1, 8, 32}) {
        // Collected for each number of clients. The throughput table takes the median of the
        // rounds, so one disturbed round out of three does not decide a figure.
        std::vector<double> restRate, floorRate, uncheckedRate, restP99, floorP99;
        for (int round = 0; round < kRounds; ++round) {
            // Each kind builds its workers anew in every round, so no connection or session state
            // is carried from one round to the next.
            const Run viaRest = load(clients, seconds, [&] { return restWorker(s); });
            const Run floor = load(clients, seconds, [&] { return floorWorker(s, true); });
            const Run unchecked = load(clients, seconds, [&] { return floorWorker(s, false); });
            restRate.push_back(viaRest.perSecond);
            floorRate.push_back(floor.perSecond);
            uncheckedRate.push_back(unchecked.perSecond);
            restP99.push_back(viaRest.p99);
            floorP99.push_back(floor.p99);
        }
        const double rate = medianOf(restRate), floorRateMedian = medianOf(floorRate);
        // The cost of the check is the throughput lost to it: 950 requests a second with it
        // against 1,000 without give 100 × (1 - 0.95) = 5.0%. Noise can make it negative when the
        // two rates are close.
        std::printf("%8d %12.0f %12.0f %12.2f %12.2f %12.2f %11.1f%%\n", clients, rate, floorRateMedian, rate / floorRateMedian,
                    medianOf(restP99), medianOf(restP99) / medianOf(floorP99),
                    100.0 * (1.0 - floorRateMedian / medianOf(uncheckedRate)));
    }
    // The session check alone, paired: the same read with and without it, one after the other on
    // one connection each, so the machine's load hits both alike.
    auto checked = floorWorker(s, true);
    auto unchecked = floorWorker(s, false);
    std::vector<double> with, without;
    for (int i = 0; i < 2200; ++i) {
        // Three clock readings serve two measurements: b ends the checked read and starts the
        // unchecked one, so nothing runs between the pair.
        const auto a = Clock::now();
        if (!checked())
            fail("the checked read failed");
        const auto b = Clock::now();
        if (!unchecked())
            fail("the unchecked read failed");
        const auto c = Clock::now();
        // The first 200 pairs warm up connections and caches and are thrown away; 2,200 - 200
        // leaves the 2,000 named in the printed line.
        if (i < 200)
            continue;
        with.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        without.push_back(std::chrono::duration<double, std::milli>(c - b).count());
    }
    std::printf("session check, paired over 2000 reads: %.3f ms with, %.3f ms without: +%.1f%% of a read\n", medianOf(with),
                medianOf(without), 100.0 * (medianOf(with) / medianOf(without) - 1.0));
}

// A timed GET on a fresh connection (a client that just arrived).
double timedGet(const Setup &s, const std::string &path, bool withToken)
{
    // A new client for each call, so the figure includes the TCP connection, which is where a
    // server busy with other connections would make a newcomer wait.
    httplib::Client client(s.url);
    // Ten seconds for connecting and ten for each read. Running out of them gives an empty reply,
    // which ends the bench below, so slow and uploads tolerate no unanswered request, unlike the
    // scenarios built on Probe.
    client.set_connection_timeout(10);
    client.set_read_timeout(10);
    httplib::Headers headers{{"apikey", s.anonKey}};
    if (withToken)
        headers.emplace("Authorization", "Bearer " + s.token);
    const auto start = Clock::now();
    auto reply = client.Get(path, headers);
    // The time is taken before the body is checked, so parsing 50 rows does not count as server
    // time.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!reply || reply->status != 200 || (withToken && !realRows(reply->body)))
        fail("GET " + path + " failed during the load");
    return ms;
}

// Milliseconds, all from requests that were answered: timedGet ends the bench at the first that
// was not.
struct Latencies
{
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

// Asks one request after another with a pause of 10 ms, so the probe itself adds almost no load.
// The count must be above zero, because the maximum of an empty list is dereferenced. With the 100
// or 50 requests used here p99 is index 99 or 49, the slowest one, so it equals the maximum.
Latencies sample(const Setup &s, const std::string &path, bool withToken, int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        times.push_back(timedGet(s, path, withToken));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {percentile(times, 0.5), percentile(times, 0.99), *std::max_element(times.begin(), times.end())};
}

// Opens a plain blocking connection and hands the descriptor to the caller, who must close it. The
// port is what follows the last colon of the URL, so the URL has to name one; the host part is
// ignored, as the server is on the loopback address.
int connectTo(const std::string &url)
{
    const auto colon = url.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(url.substr(colon + 1))));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        fail("cannot connect");
    return fd;
}

// The last column divides loaded p99 by idle p99: 1 means the load was not felt, 3 that the
// slowest requests took three times as long.
void printRow(const char *what, const Latencies &idle, const Latencies &loaded)
{
    std::printf("%-28s idle p50 %6.2f ms p99 %6.2f ms | loaded p50 %6.2f ms p99 %6.2f ms max %7.2f ms | p99 ratio %.2f\n", what, idle.p50,
                idle.p99, loaded.p50, loaded.p99, loaded.max, loaded.p99 / idle.p99);
}

void slow(const Setup &s, double seconds)
{
    // Both idle figures are taken before the first slow client connects; taken later they would
    // already contain the load.
    const Latencies idleHealth = sample(s, "/auth/v1/health", false, 100);
    const Latencies idleRest = sample(s, page(s), true, 100);
    std::vector<int> clients;
    for (int i = 0; i < 1000; ++i) {
        clients.push_back(connectTo(s.url));
        // A request line and one header without the blank line that ends a head, so the server has
        // to go on waiting for the rest of it.
        const std::string start = "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        ::send(clients.back(), start.data(), start.size(), MSG_NOSIGNAL);
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            // Without MSG_DONTWAIT one full socket would hold up the other 999, and without
            // MSG_NOSIGNAL a connection closed by the server would kill the bench with SIGPIPE.
            // The header line is exactly 11 bytes long with its line end.
            for (int fd : clients)
                ::send(fd, "X-Slow: a\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT);
            // The pause of 2 s is made of 20 slices of 100 ms, so that the thread notices the stop
            // within about a tenth of a second.
            for (int i = 0; i < 20 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    Latencies health, rows;
    // A pass of 200 requests takes at least 2 s for its pauses alone. Each pass overwrites the
    // figures of the one before, so the printed row is that of the last pass, when the load has
    // lasted longest.
    while (Clock::now() < end) {
        health = sample(s, "/auth/v1/health", false, 100);
        rows = sample(s, page(s), true, 100);
    }
    stop = true;
    // The thread is joined before the sockets are closed; otherwise it could write to a descriptor
    // number that has been closed or already given to another connection.
    trickle.join();
    for (int fd : clients)
        ::close(fd);
    std::printf("1,000 clients trickling a header line every 2 s\n");
    printRow("health", idleHealth, health);
    printRow("REST page of 50 customers", idleRest, rows);
}

// Reads one line of the process's status in /proc, whose values are in kB. The field is passed
// with its colon, as in "VmRSS:" for the present size or "VmHWM:" for the highest one so far.
// 204,800 kB gives 200; the division drops the remainder. A process or field that does not exist
// gives -1.
long residentMegabytes(long pid, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size())) / 1024;
    return -1;
}

void uploads(const Setup &s, double seconds)
{
    if (s.pid <= 0)
        fail("no backend.pid in the data folder");
    // Read before the idle samples, so it is the server's size without this scenario's work.
    const long before = residentMegabytes(s.pid, "VmRSS:");
    const Latencies idleHealth = sample(s, "/auth/v1/health", false, 100);
    const Latencies idleRest = sample(s, page(s), true, 100);
    std::atomic<bool> stop{false};
    std::atomic<long long> sent{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 16; ++i) {
        senders.emplace_back([&, i] {
            // One MiB, sent up to 100 times: 100 × 1,048,576 is the 104,857,600 announced in
            // Content-Length, so a body sent to its end is exactly complete.
            const std::string chunk(1 << 20, 'x');
            while (!stop) {
                // A new connection for each attempt. When the server refuses an upload and closes,
                // the client comes back at once, so 16 uploads stay under way until the stop.
                const int fd = connectTo(s.url);
                const std::string head = "POST /storage/v1/object/quillane-documents/x/bench-" + std::to_string(i)
                                         + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/pdf\r\nContent-Length: 104857600\r\n\r\n";
                ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                for (int mb = 0; mb < 100 && !stop; ++mb) {
                    // The call blocks while the server does not read, so a sender is held back by
                    // the server's own pace. It may accept part of the chunk, which is why the
                    // bytes accepted are added up and not the chunk's size.
                    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
                ::close(fd);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    Latencies health, rows;
    while (Clock::now() < end) {
        health = sample(s, "/auth/v1/health", false, 50);
        rows = sample(s, page(s), true, 50);
    }
    stop = true;
    for (auto &sender : senders)
        sender.join();
    // VmHWM is the highest size since the server process started, not since this scenario began,
    // so with "all" it also covers the scenarios run before on the same server.
    const long peak = residentMegabytes(s.pid, "VmHWM:");
    std::printf("16 clients uploading 100 MB each without credentials (%.0f MB offered)\n", static_cast<double>(sent) / (1 << 20));
    std::printf("server memory: before %ld MB, peak %ld MB (peak/before %.2f; goal under 1024 MB)\n", before, peak,
                static_cast<double>(peak) / static_cast<double>(before));
    printRow("health", idleHealth, health);
    printRow("REST page of 50 customers", idleRest, rows);
}


// ---- One company's slow work and one address's connections against another company's reads ----

// A member of the Setup's own kind in a company of its own: signed in, its device approved by the
// company's first administrator (whose own device the backend approves by its rule).
struct Member
{
    std::string user;
    std::string token;
};

// A second company with members of its own, used to produce load while the Setup's owner is the
// one measured. It goes through the same doors as the application: the service key makes users and
// rows, while sign-in and devices use each member's own token.
class LoadCompany
{
public:
    // Keeps a reference to the Setup, which must outlive the company. The company row is inserted
    // here, so id() is valid from the start, before any member exists.
    explicit LoadCompany(const Setup &s) : m_s(s), m_client(s.url)
    {
        m_service = {{"apikey", s.anonKey}, {"Authorization", "Bearer " + s.serviceKey}};
        m_company = sql("insert into companies (name) values ('Carico') returning id::text as id", json::array())[0]["id"];
    }

    const std::string &id() const { return m_company; }

    // The steps depend on each other: the user must exist before the membership, the membership
    // before the sign-in is of use to the company, and the token before its device can be
    // registered. The first member added has to be one whose device is approved without help,
    // because nobody can decide for it yet; the callers here begin with an owner.
    Member add(const std::string &role)
    {
        // Shared by all companies, so two users made within the same tick of the clock still get
        // different addresses and different credentials.
        static int made = 0;
        const std::string email = "bench-load-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "-"
                                  + std::to_string(++made) + "@example.test";
        auto user = m_client.Post("/admin/v1/users", m_service, json{{"email", email}, {"password", "Password-1"}}.dump(), "application/json");
        if (!user || user->status != 200)
            fail("cannot create a member");
        Member member{json::parse(user->body)["id"], {}};
        sql("insert into company_members (company_id, user_id, role, active) values ($1, $2, $3, true)", {m_company, member.user, role});
        auto session = m_client.Post("/auth/v1/token?grant_type=password", {{"apikey", m_s.anonKey}},
                                     json{{"email", email}, {"password", "Password-1"}}.dump(), "application/json");
        if (!session || session->status != 200)
            fail("a member cannot sign in");
        member.token = json::parse(session->body)["access_token"];
        // The number sits between letters and the padding, and the padding is no digit, so members
        // 1 and 11 do not end up with the same 43 characters.
        std::string credential = "benchcredential" + std::to_string(made);
        credential.resize(43, 'x'); // the form of the application's device credentials
        const json device = command(member.token, "register",
                                    {{"company_id", m_company}, {"platform", "windows"}, {"label", "bench"}, {"credential", credential}});
        // A pending device is decided by the first member's token. The decision sends back the
        // device's id and the updated_at just received, so it refers to the registration as this
        // call returned it.
        if (device.value("state", "") == "pending") {
            const json decided = command(m_approver, "decide",
                                         {{"company_id", m_company}, {"device_id", device["id"]}, {"user_id", member.user},
                                          {"updated_at", device["updated_at"]}, {"state", "approved"}});
            // A refusal by status has already ended the bench in command(); what is left to catch
            // here is an answer that is not JSON.
            if (decided.is_discarded())
                fail("a member's device was not approved");
        } else if (device.value("state", "") != "approved") {
            fail("a member's device is " + device.value("state", std::string("unknown")));
        }
        // Set once, after the first member's device has been approved; later members leave it as
        // it is, so one device approves all the others.
        if (m_approver.empty())
            m_approver = member.token;
        return member;
    }

    // Runs a statement through the test administration with the service key and returns its rows
    // as a JSON array, as the [0]["id"] of the constructor shows. A failure ends the bench, so
    // callers use the result unchecked.
    json sql(const std::string &statement, const json &params)
    {
        auto reply = m_client.Post("/admin/v1/sql", m_service, json{{"sql", statement}, {"params", params}}.dump(), "application/json");
        if (!reply || reply->status != 200)
            fail("admin sql: " + (reply ? reply->body : std::string("no answer")));
        return json::parse(reply->body);
    }

private:
    // Runs a device command as the given member. Any status but 200 ends the bench; a body that is
    // not JSON comes back as a discarded value, which the caller has to test.
    json command(const std::string &token, const std::string &action, const json &input)
    {
        auto reply = m_client.Post("/rest/v1/rpc/app_device_command", {{"apikey", m_s.anonKey}, {"Authorization", "Bearer " + token}},
                                   json{{"action", action}, {"input", input}}.dump(), "application/json");
        if (!reply || reply->status != 200)
            fail("app_device_command " + action + ": " + (reply ? reply->body : std::string("no answer")));
        return json::parse(reply->body, nullptr, false);
    }

    const Setup &m_s;
    httplib::Client m_client;
    httplib::Headers m_service;
    std::string m_company;
    // The token of the first member, empty until that one is approved.
    std::string m_approver;
};

// Where timedGet ends the bench, a probe records that no answer came. The scenarios that may drive
// the server to refuse connections need this to count the share that was answered.
struct Probe
{
    int status = 0; // 0: no answer within 10 s
    double ms = 0;
};

// One request on a fresh connection from `from` (a loopback address), raw: status 0 when the
// server closed it or did not answer in 10 s. The REST read checks its 50 rows.
Probe probeFrom(const Setup &s, const std::string &path, bool withToken, const char *from)
{
    const auto colon = s.url.rfind(':');
    // Binding to a chosen loopback address is what makes the server see the probe as another
    // client. The port stays 0, so the kernel picks a free one.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(std::stoi(s.url.substr(colon + 1))));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // Connection: close lets the end of the stream mark the end of the answer, so the loop below
    // can read until the server closes and needs no content length.
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\napikey: " + s.anonKey + "\r\n";
    if (withToken)
        request += "Authorization: Bearer " + s.token + "\r\n";
    request += "\r\n";
    Probe probe;
    const auto start = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The limit holds for each blocking call, not for the request as a whole. It is set before
    // connecting because on Linux the send timeout bounds connect as well.
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    std::string answer;
    // The conditions run from left to right and the first failure skips the rest. The answer then
    // stays empty and the status 0, so a refused connection is recorded like a silent one.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0
        && ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0
        && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // Zero is the server closing the stream, a negative value an error or the timeout;
            // what had arrived until then is still examined below.
            if (n <= 0)
                break;
            answer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    if (fd >= 0)
        ::close(fd);
    probe.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const auto body = answer.find("\r\n\r\n");
    // A status is taken only when the complete head has arrived. "HTTP/1.1 " is nine characters
    // long, so the number starts at index 9, and atoi stops at the space after it: "HTTP/1.1 503
    // ..." gives 503.
    if (answer.rfind("HTTP/1.1 ", 0) == 0 && body != std::string::npos) {
        probe.status = std::atoi(answer.c_str() + 9);
        // The body of a close-delimited or sized answer; chunked ones are not expected here.
        if (withToken && probe.status == 200 && !realRows(answer.substr(body + 4)))
            fail("the REST read did not read its rows");
    }
    return probe;
}

// The percentiles cover the probes answered 200, while asked counts them all, so the times must be
// read together with the share answered.
struct Figures
{
    double p50 = 0;
    double p99 = 0;
    std::size_t asked = 0;
    std::size_t answered = 0;
};

// Of ten probes with seven answered 200, the percentiles come from those seven and the row reads
// 7/10. A refusal that came back quickly therefore does not make the median look better. With none
// answered both times are 0.
Figures figuresOf(const std::vector<Probe> &probes)
{
    std::vector<double> times;
    for (const Probe &probe : probes)
        if (probe.status == 200)
            times.push_back(probe.ms);
    return {percentile(times, 0.5), percentile(times, 0.99), probes.size(), times.size()};
}

// The probes for `seconds` (at least ten), one every 50 ms.
std::vector<Probe> probesFor(const Setup &s, const std::string &path, bool withToken, const char *from, double seconds)
{
    std::vector<Probe> probes;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    // The minimum of ten keeps the percentiles from resting on one or two probes when the answers
    // are slow, so the loop can outlast its seconds: ten probes that each wait 10 s take 100 s.
    while (Clock::now() < end || probes.size() < 10) {
        probes.push_back(probeFrom(s, path, withToken, from));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return probes;
}

// Set when a paired row had no answer on one of its sides; main turns it into exit code 1. Only
// the main thread prints rows, so a plain bool is enough.
bool g_nothingRead = false;

// Prints the loaded figures beside the idle ones of the same run. The ratio shows as 0.00 when
// there is no idle median to divide by, and the missing side is remembered in g_nothingRead.
void printPaired(const char *what, const Figures &idle, const Figures &loaded)
{
    std::printf("%-30s no load: p50 %7.2f ms p99 %7.2f ms %zu/%zu | loaded: p50 %7.2f ms p99 %7.2f ms answered %zu/%zu (%.1f%%) | p50 ratio %.2f\n",
                what, idle.p50, idle.p99, idle.answered, idle.asked, loaded.p50, loaded.p99, loaded.answered, loaded.asked,
                loaded.asked ? 100.0 * static_cast<double>(loaded.answered) / static_cast<double>(loaded.asked) : 0.0,
                idle.p50 > 0 ? loaded.p50 / idle.p50 : 0.0);
    if (idle.answered == 0 || loaded.answered == 0)
        g_nothingRead = true;
}

// `threads` clients that call a function again and again until `stop`, each speaking for caller
// i % callers; the answers' statuses and times.
struct FunctionLoad
{
    std::vector<std::thread> threads;
    // Guards statuses and refusals while the clients run.
    std::mutex mutex;
    std::map<int, std::size_t> statuses;
    std::vector<double> refusals; // ms of each 429 or 503
    std::atomic<bool> stop{false};

    // The clients start inside the constructor's body, when the mutex and the stop flag are
    // already built. patience is the read timeout in seconds, and the Setup is held by reference,
    // so it must outlive the threads.
    FunctionLoad(const Setup &s, const std::string &function, const std::vector<std::pair<std::string, json>> &callers, int count,
                 int patience)
    {
        for (int i = 0; i < count; ++i) {
            // Callers are dealt out in turn: 60 clients over ten members are six for each, over
            // four companies 15, over two 30.
            const auto &[token, body] = callers[static_cast<std::size_t>(i) % callers.size()];
            // Token and body are copied into the thread, because the list of callers may be a
            // temporary that is gone once the constructor returns, as in discovery.
            threads.emplace_back([this, &s, function, token, body, patience] {
                httplib::Client client(s.url);
                client.set_read_timeout(patience, 0);
                const httplib::Headers headers{{"apikey", s.anonKey}, {"Authorization", "Bearer " + token}};
                const std::string payload = body.dump();
                while (!stop) {
                    const auto start = Clock::now();
                    auto reply = client.Post("/functions/v1/" + function, headers, payload, "application/json");
                    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    // 0 stands for no reply, for instance when the patience ran out.
                    const int status = reply ? reply->status : 0;
                    // Taken after the answer has arrived and released at the end of the round, so
                    // the clients never wait for each other while asking.
                    std::lock_guard lock(mutex);
                    ++statuses[status];
                    if (status == 429 || status == 503)
                        refusals.push_back(ms);
                }
            });
        }
    }
    // Must run before the object is destroyed, since destroying a thread that was not joined
    // terminates the program. A client notices the stop after its current call, so this can take
    // about as long as the patience.
    void finish()
    {
        stop = true;
        for (auto &thread : threads)
            thread.join();
    }
    // Reads the results without the lock, so it belongs after finish().
    void print()
    {
        std::printf("  the load's answers:");
        for (const auto &[status, count] : statuses)
            std::printf(" %d×%zu", status, count);
        std::printf("; refusals p50 %.1f ms, p99 %.1f ms\n", percentile(refusals, 0.5), percentile(refusals, 0.99));
    }
};

void unlocks(const Setup &s, double seconds)
{
    LoadCompany company(s);
    std::vector<std::pair<std::string, json>> members;
    for (int i = 0; i < 10; ++i) {
        // The owner comes first so that its device can approve those of the nine administrators
        // that follow.
        const Member member = company.add(i == 0 ? "owner" : "admin");
        const std::string pin = "48261" + std::to_string(i);
        httplib::Client client(s.url);
        client.set_read_timeout(30, 0);
        // The last digit of the device id is the member's index, which fits as long as there are
        // at most ten members; the PINs run from 482610 to 482619 in the same way.
        const json create{{"action", "create"}, {"company_id", company.id()}, {"pin", pin},
                          {"device_id", "00000000-0000-4000-8000-00000000000" + std::to_string(i)},
                          {"seed", "KioqKioqKioqKioqKioqKioqKioqKioqKioqKioqKio="}};
        auto created = client.Post("/functions/v1/safe-account", {{"apikey", s.anonKey}, {"Authorization", "Bearer " + member.token}},
                                   create.dump(), "application/json");
        if (!created || created->status != 200)
            fail("a member's safe was not set up: " + (created ? created->body : std::string("no answer")));
        // Each token is stored with the PIN and installation of the same member, and FunctionLoad
        // keeps the pair together.
        members.emplace_back(member.token, json{{"action", "unlock"}, {"company_id", company.id()}, {"pin", pin},
                                                {"installation_id", "11111111-1111-4111-8111-11111111111" + std::to_string(i)}});
    }
    const std::string path = page(s);
    // Measured after the safes have been set up and before the first unlock, so the setup work
    // disturbs neither side.
    const Figures idle = figuresOf(probesFor(s, path, true, "127.0.0.1", seconds));
    FunctionLoad load(s, "safe-account", members, 60, 30);
    // Half a second for the 60 clients to connect and fill the server's queue before the loaded
    // side is timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Figures loaded = figuresOf(probesFor(s, path, true, "127.0.0.1", seconds));
    load.finish();
    std::printf("60 clients of one company unlocking its safe (ten members, their own PINs), %.0f s\n", seconds);
    printPaired("another company's REST read", idle, loaded);
    load.print();
}

void discovery(const Setup &s, double seconds, int silentPort)
{
    // A host that completes connections (its backlog) and never reads or answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(silentPort));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // Allows the port to be bound again while connections of an earlier listener are still winding
    // down; with "all", places listens on the same port later in the run.
    int yes = 1;
    ::setsockopt(silent, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // No accept ever follows: the kernel completes handshakes up to the backlog by itself, so a
    // caller sees a connection that opens and then stays silent.
    if (silent < 0 || ::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(silent, 4096) != 0)
        fail("cannot listen on the silent port " + std::to_string(silentPort));
    LoadCompany company(s);
    const Member owner = company.add("owner");
    const json body{{"action", "discover"}, {"companyId", company.id()}, {"provider", "nextcloud"},
                    {"server", "https://127.0.0.1:" + std::to_string(silentPort) + "/"}, {"username", "mario"}, {"password", "segreta"}};
    {
        // One call with a patience of a second finds out whether the backend is willing to contact
        // the host at all. A timeout is the expected outcome and is ignored; only 422 ends the
        // bench, as the load would otherwise measure quick refusals.
        httplib::Client client(s.url);
        client.set_read_timeout(1, 0);
        auto first = client.Post("/functions/v1/calendar-connect", {{"apikey", s.anonKey}, {"Authorization", "Bearer " + owner.token}},
                                 body.dump(), "application/json");
        if (first && first->status == 422)
            fail("the backend refuses the silent host: start it with --calendar-allow-host 127.0.0.1:" + std::to_string(silentPort));
    }
    const std::string path = page(s);
    const Figures idle = figuresOf(probesFor(s, path, true, "127.0.0.1", seconds));
    // The patience is a little longer than the measurement: 5 s give 7 s, so a call begun at the
    // start of the loaded probes can stay open until they end.
    FunctionLoad load(s, "calendar-connect", {{owner.token, body}}, 60, static_cast<int>(seconds) + 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Figures loaded = figuresOf(probesFor(s, path, true, "127.0.0.1", seconds));
    // The clients finish while the host is still listening; closing it first would break their
    // waiting connections and change the answers counted.
    load.finish();
    ::close(silent);
    std::printf("60 clients of one company discovering a CalDAV server that never answers, %.0f s\n", seconds);
    printPaired("another company's REST read", idle, loaded);
    load.print();
}

void connections(const Setup &s, double seconds)
{
    const std::string path = page(s);
    // The probes come from another loopback address than the held connections, so a limit counted
    // for each address does not apply to them. Each path gets half the seconds, with and without
    // load.
    const Figures idleHealth = figuresOf(probesFor(s, "/auth/v1/health", false, "127.0.0.2", seconds / 2));
    const Figures idleRest = figuresOf(probesFor(s, path, true, "127.0.0.2", seconds / 2));
    const auto colon = s.url.rfind(':');
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(std::stoi(s.url.substr(colon + 1))));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    std::vector<int> held;
    for (int i = 0; i < 8300; ++i) {
        // Non-blocking, so the loop does not wait for each handshake; with blocking sockets the
        // first connection the server leaves waiting would stop it before all 8,300 are under way.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            fail("cannot open 8,300 sockets: raise the open-file limit");
        ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote);
        held.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // The request line is repeated in every pass, so a socket that was still connecting during
        // one pass gets its start in a later one. No blank line is ever sent, so no head is
        // finished.
        const std::string line = "GET /auth/v1/health HTTP/1.1\r\nX-Slow: a\r\n";
        while (!stop) {
            for (int fd : held)
                ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int i = 0; i < 10 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Figures health = figuresOf(probesFor(s, "/auth/v1/health", false, "127.0.0.2", seconds / 2));
    const Figures rest = figuresOf(probesFor(s, path, true, "127.0.0.2", seconds / 2));
    stop = true;
    trickle.join();
    for (int fd : held)
        ::close(fd);
    std::printf("127.0.0.1 holding 8,300 connections that trickle a header line; probes from 127.0.0.2\n");
    printPaired("health", idleHealth, health);
    printPaired("REST page of 50 customers", idleRest, rest);
}

// Connections from `sources` (`perSource` each) that send a request line, then a header line every
// 200 ms, and never end their head; one the server closes or refuses is opened again at once.
class TricklingConnections
{
public:
    // Fills one slot for each connection without opening any; the thread opens them in its first
    // pass. It is started last, when the slots and the server's address are complete.
    TricklingConnections(const Setup &s, const std::vector<std::string> &sources, int perSource)
    {
        const auto colon = s.url.rfind(':');
        m_server.sin_family = AF_INET;
        m_server.sin_port = htons(static_cast<uint16_t>(std::stoi(s.url.substr(colon + 1))));
        inet_pton(AF_INET, "127.0.0.1", &m_server.sin_addr);
        for (const std::string &source : sources) {
            in_addr address{};
            inet_pton(AF_INET, source.c_str(), &address);
            for (int i = 0; i < perSource; ++i)
                m_slots.push_back({-1, address, false});
        }
        m_thread = std::thread([this] { run(); });
    }
    // The stop and the join come first because the thread still opens and closes descriptors until
    // then; after the join the slots belong to the destructor alone.
    ~TricklingConnections()
    {
        m_stop = true;
        m_thread.join();
        for (const Slot &slot : m_slots)
            if (slot.fd >= 0)
                ::close(slot.fd);
    }
    // The thread keeps a pointer to this object, so a copy or a move would leave it working on the
    // wrong one.
    TricklingConnections(const TricklingConnections &) = delete;
    TricklingConnections &operator=(const TricklingConnections &) = delete;

    // Both counters are atomic and can be read while the flood runs. They count events, not slots:
    // a slot turned away five times adds five.
    std::size_t turnedAway() const { return m_turnedAway; }
    std::size_t notOpened() const { return m_notOpened; }

private:
    // A descriptor of -1 means the slot has no connection. started tells whether the request line
    // has gone out on the present connection, so it is reset whenever a new one is opened.
    struct Slot
    {
        int fd;
        in_addr source;
        bool started;
    };

    void open(Slot &slot)
    {
        slot.started = false;
        slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (slot.fd < 0) {
            ++m_notOpened;
            return;
        }
        // Tells the kernel to leave the choice of the local port to connect. Otherwise bind would
        // already reserve one, without knowing the destination, and thousands of connections from
        // one address would use up the ports sooner.
        const int yes = 1;
        ::setsockopt(slot.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr = slot.source;
        // EINPROGRESS is the normal result of a non-blocking connect, so the descriptor is kept; a
        // connection that fails later shows itself in run() when it is read.
        if (::bind(slot.fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || (::connect(slot.fd, reinterpret_cast<sockaddr *>(&m_server), sizeof m_server) != 0 && errno != EINPROGRESS)) {
            ::close(slot.fd);
            slot.fd = -1;
            ++m_notOpened;
        }
    }

    // One thread serves all slots. In each pass it looks whether the server has ended a
    // connection, opens a new one in its place and sends the next piece of the head.
    void run()
    {
        const std::string request = "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        const std::string line = "X-Slow: a\r\n";
        char chunk[512];
        while (!m_stop) {
            for (Slot &slot : m_slots) {
                if (slot.fd >= 0) {
                    const ssize_t n = ::recv(slot.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                    // Zero bytes mean closed, and bytes received mean that the server has answered
                    // a head it never got whole; both count as turned away, as does a connection
                    // error. "Would block" and an interrupted call mean that the connection is
                    // still held.
                    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                        ::close(slot.fd);
                        slot.fd = -1;
                        ++m_turnedAway;
                    }
                }
                if (slot.fd < 0)
                    open(slot);
                // The opening failed and has been counted; the slot is tried again in the next
                // pass.
                if (slot.fd < 0)
                    continue;
                const std::string &text = slot.started ? line : request;
                // On a connection still being made the send fails and started stays false, so the
                // next pass sends the request line again and not a header without one.
                if (::send(slot.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
                    slot.started = true;
            }
            for (int i = 0; i < 10 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    sockaddr_in m_server{};
    // Used by the constructor before the thread starts, by the thread while it runs and by the
    // destructor after the join, so it needs no lock.
    std::vector<Slot> m_slots;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_turnedAway{0};
    std::atomic<std::size_t> m_notOpened{0};
    std::thread m_thread;
};

// The probes not answered 200: each one's status (0: closed or silent) and time.
void printUnanswered(const std::vector<Probe> &probes)
{
    // Builds entries such as " 503@12ms 0@10000ms", which tell a quick refusal from a probe that
    // waited out its limit. Milliseconds are cut to whole numbers.
    std::string list;
    for (const Probe &probe : probes)
        if (probe.status != 200)
            list += " " + std::to_string(probe.status) + "@" + std::to_string(static_cast<int>(probe.ms)) + "ms";
    if (!list.empty())
        std::printf("  not answered:%s\n", list.c_str());
}

void floods(const Setup &s, double seconds)
{
    const std::string path = page(s);
    // One idle measurement serves both floods, and the probes share the loopback address that
    // makes the second one.
    const Figures idleHealth = figuresOf(probesFor(s, "/auth/v1/health", false, "127.0.0.1", seconds / 2));
    const Figures idleRest = figuresOf(probesFor(s, path, true, "127.0.0.1", seconds / 2));
    std::vector<std::string> many;
    // Spreads the sources over three blocks of 200: index 0 ends in 0.1, index 199 in 0.200, index
    // 200 in 1.1 and index 599 in 2.200. With 15 connections each they come to 9,000.
    for (int i = 0; i < 600; ++i)
        many.push_back("127.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1));
    const struct
    {
        const char *what;
        std::vector<std::string> sources;
        int each;
    } cases[] = {{"600 addresses holding 15 trickling connections each", many, 15},
                 {"8,300 trickling connections from 127.0.0.1", {"127.0.0.1"}, 8300}};
    for (const auto &flood : cases) {
        // Lives for one round of the loop: its destructor closes every connection before the next
        // flood starts.
        TricklingConnections load(s, flood.sources, flood.each);
        // Until the server turns connections away (past its cap of 8,192 or one address's eighth).
        const auto settled = Clock::now() + std::chrono::seconds(30);
        // Waits for a thousand connections turned away, a sign that a limit has been reached, but
        // for 30 s at most; after that the probes run in any case.
        while (load.turnedAway() < 1000 && Clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The probes are kept whole rather than reduced to figures at once, because
        // printUnanswered needs the status and time of each.
        const std::vector<Probe> health = probesFor(s, "/auth/v1/health", false, "127.0.0.1", seconds / 2);
        const std::vector<Probe> rest = probesFor(s, path, true, "127.0.0.1", seconds / 2);
        std::printf("%s, reopened as the server closes them (%zu turned away, %zu not opened); probes from 127.0.0.1\n",
                    flood.what, load.turnedAway(), load.notOpened());
        printPaired("health", idleHealth, figuresOf(health));
        printUnanswered(health);
        printPaired("REST page of 50 customers", idleRest, figuresOf(rest));
        printUnanswered(rest);
    }
}

// One call of a function; its status and time.
Probe callFunction(const Setup &s, const std::string &function, const std::string &token, const json &body)
{
    httplib::Client client(s.url);
    // A minute, so that a call waiting for its place is recorded with its real time; with no
    // answer by then the status is 0.
    client.set_read_timeout(60, 0);
    const auto start = Clock::now();
    auto reply = client.Post("/functions/v1/" + function, {{"apikey", s.anonKey}, {"Authorization", "Bearer " + token}}, body.dump(),
                             "application/json");
    Probe probe;
    probe.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    probe.status = reply ? reply->status : 0;
    return probe;
}

// Companies that keep every place of one kind of slow work taken, each within its own bound, against
// another company: its REST read, paired with the same read with no load in the same run, and its
// own calls of that kind asked one after another as a user asks them (admitted: any answer but
// 429 and 503; times include the wait for a place). Four companies discovering the silent host hold
// the 8 places for remote calls; two unlocking their safes hold the 2 for derivations.
void places(const Setup &s, double seconds, int silentPort)
{
    // The same kind of silent listener as in discovery, kept open through both rounds.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(silentPort));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    int yes = 1;
    ::setsockopt(silent, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (silent < 0 || ::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(silent, 4096) != 0)
        fail("cannot listen on the silent port " + std::to_string(silentPort));
    const std::string pin = "274915";
    const auto createSafe = [&s, &pin](const LoadCompany &company, const Member &member) {
        const json create{{"action", "create"}, {"company_id", company.id()}, {"pin", pin},
                          {"device_id", "00000000-0000-4000-8000-000000000001"}, {"seed", "KioqKioqKioqKioqKioqKioqKioqKioqKioqKioqKio="}};
        if (callFunction(s, "safe-account", member.token, create).status != 200)
            fail("a safe was not set up");
    };
    // Builds the body alone, so it serves both the callers of the load and the single calls of the
    // asking company. One PIN is enough because each company has its own safe.
    const auto unlock = [&pin](const LoadCompany &company) {
        return json{{"action", "unlock"}, {"company_id", company.id()}, {"pin", pin},
                    {"installation_id", "11111111-1111-4111-8111-111111111111"}};
    };
    // The asking company and its safe are made before any load, since creating a safe under load
    // would itself have to compete with it.
    LoadCompany asking(s);
    const Member askingOwner = asking.add("owner");
    createSafe(asking, askingOwner);
    const std::string path = page(s);
    // Remote calls first, then derivations. Each round has its own companies, its own idle figures
    // and its own load, so the second is not compared with a baseline from before the first.
    for (const bool remote : {true, false}) {
        std::vector<std::unique_ptr<LoadCompany>> companies;
        std::vector<std::pair<std::string, json>> callers;
        for (int i = 0; i < (remote ? 4 : 2); ++i) {
            companies.push_back(std::make_unique<LoadCompany>(s));
            const Member owner = companies.back()->add("owner");
            if (remote) {
                callers.emplace_back(owner.token, json{{"action", "discover"}, {"companyId", companies.back()->id()},
                                                       {"provider", "nextcloud"},
                                                       {"server", "https://127.0.0.1:" + std::to_string(silentPort) + "/"},
                                                       {"username", "mario"}, {"password", "segreta"}});
            } else {
                createSafe(*companies.back(), owner);
                callers.emplace_back(owner.token, unlock(*companies.back()));
            }
        }
        const Figures idle = figuresOf(probesFor(s, path, true, "127.0.0.1", seconds));
        FunctionLoad load(s, remote ? "calendar-connect" : "safe-account", callers, 60, 30);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Figures loaded = figuresOf(probesFor(s, path, true, "127.0.0.1", seconds));
        std::vector<Probe> own;
        // Twice the seconds, and at least ten calls, as one call may have to wait long for its
        // turn. The calls are made one after another, so the asking company never has two of them
        // open.
        const auto end = Clock::now() + std::chrono::duration<double>(seconds * 2);
        while (Clock::now() < end || own.size() < 10) {
            own.push_back(remote ? callFunction(s, "calendar-sync", askingOwner.token, json{{"companyId", asking.id()}})
                                 : callFunction(s, "safe-account", askingOwner.token, unlock(asking)));
        }
        load.finish();
        std::vector<double> admittedMs;
        // Any other status counts as admitted, an error of the function included: it shows that
        // the call got its place. 0 is left out, as no answer came.
        for (const Probe &call : own)
            if (call.status != 429 && call.status != 503 && call.status != 0)
                admittedMs.push_back(call.ms);
        std::printf("%s, %.0f s\n",
                    remote ? "four companies discovering a silent CalDAV server, 60 clients (all 8 remote-call places)"
                           : "two companies unlocking their safes, 60 clients (both derivation places)",
                    seconds);
        printPaired("another company's REST read", idle, loaded);
        std::printf("  another company's own %s: admitted %zu/%zu (%.1f%%), p50 %.1f ms, p99 %.1f ms\n",
                    remote ? "calendar-sync calls" : "unlocks", admittedMs.size(), own.size(),
                    100.0 * static_cast<double>(admittedMs.size()) / static_cast<double>(own.size()), percentile(admittedMs, 0.5),
                    percentile(admittedMs, 0.99));
        load.print();
    }
    ::close(silent);
}

} // namespace

// Returns 2 for a missing argument, 1 when a step failed or a paired row had no answer, and 0
// otherwise.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s <backend data dir (started with --test)> [rest|slow|uploads|unlocks|discovery|connections|floods|places|standin|tokens|all] [seconds]"
                     " [silent port]\n",
                     argv[0]);
        return 2;
    }
    const std::string what = argc > 2 ? argv[2] : "all";
    const double seconds = argc > 3 ? std::atof(argv[3]) : 5;
    const int silentPort = argc > 4 ? std::atoi(argv[4]) : 47999;
    // Raises the soft limit on open files to the hard one, which needs no privilege. It must
    // happen before the scenarios open thousands of sockets; if the hard limit is too low as well,
    // connections stops with a message of its own.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const Setup s = signIn(argv[1]);
    // With "all" the scenarios run in this order against one server process and one signed-in
    // owner, so the memory read as "before" in a later one includes what earlier ones left behind.
    if (what == "rest" || what == "all")
        rest(s, seconds);
    if (what == "slow" || what == "all")
        slow(s, seconds);
    if (what == "uploads" || what == "all")
        uploads(s, seconds);
    if (what == "unlocks" || what == "all")
        unlocks(s, seconds);
    if (what == "discovery" || what == "all")
        discovery(s, seconds, silentPort);
    if (what == "connections" || what == "all")
        connections(s, seconds);
    if (what == "floods" || what == "all")
        floods(s, seconds);
    if (what == "places" || what == "all")
        places(s, seconds, silentPort);
    // The map is a temporary, but it lives until the call has returned, so the reference to its
    // element stays valid throughout. A missing entry would give an empty URL.
    if (what == "standin" || what == "all")
        standInMemory(s, bench::readBackendEnv(std::string(argv[1]) + "/backend.env")["MORVANE_RELAY_URL"]);
    if (what == "tokens" || what == "all")
        fatTokens(s, bench::readBackendEnv(std::string(argv[1]) + "/backend.env")["MORVANE_RELAY_URL"]);
    return g_nothingRead ? 1 : 0;
}

// ---- What the backend holds: the OAuth stand-in's events and the verified-token cache ----

namespace {

// Allows a minute for each read, since the listings and the token requests are made while the
// server holds a lot of data.
std::unique_ptr<httplib::Client> clientAt(const std::string &url)
{
    auto client = std::make_unique<httplib::Client>(url);
    client->set_read_timeout(std::chrono::seconds(60));
    return client;
}

// A new company's waiting authorization request, as the backend stores the one it hands out when a
// company starts linking: its state, the only proof the stand-in takes of which company consents.
std::string standInState(const Setup &s, int company)
{
    // Connects as the superuser directly. The result declared below is destroyed before the
    // connection, as locals go in reverse order.
    const std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(s.conninfo.c_str()), &PQfinish);
    // The number and the clock make every state unique, so repeated runs do not collide.
    const std::string state = "bench-state-" + std::to_string(company) + "-" + std::to_string(Clock::now().time_since_epoch().count());
    const char *values[] = {state.c_str()};
    // One statement makes both the company and its request, so neither exists without the other.
    // The table receives the SHA-256 of the state in hex, while the plain state goes back to the
    // caller for the consent.
    const std::unique_ptr<PGresult, decltype(&PQclear)> made(
        PQexecParams(connection.get(),
                     "with c as (insert into public.companies (name) values ('Calendario') returning id)"
                     " insert into public.calendar_oauth_requests (company_id, provider, state_hash)"
                     " select id, 'google', encode(sha256(convert_to($1, 'UTF8')), 'hex') from c",
                     1, nullptr, values, nullptr, nullptr, 0),
        &PQclear);
    // An insert that returns no rows ends in "command OK". A connection that failed yields a null
    // result, which libpq reports as a fatal error, so this one check covers both cases.
    if (PQresultStatus(made.get()) != PGRES_COMMAND_OK)
        fail(std::string("no authorization request: ") + PQerrorMessage(connection.get()));
    return state;
}

// 512 maximal events of the kind that filled the stand-in's memory (65,480 bytes, a recurrence of 21,790 empty objects), then
// events of a 63 KiB description until each of sixteen companies' shares is full, then six listings
// of those calendars at once, every page; the server's memory against the same server before.
void standInMemory(const Setup &s, const std::string &relayUrl)
{
    const long before = residentMegabytes(s.pid, "VmRSS:");
    const auto relay = clientAt(relayUrl);
    const std::string callback = s.url + "/functions/v1/calendar-oauth-callback";
    // With PKCE the consent carries the challenge and the token request the verifier it was made
    // from, so the two constants belong together: changing one requires computing the other again.
    const std::string verifier(50, 'v');
    const std::string challenge = "CrlVwe1WSHWuTQYh3iczmx3aS-faRx6C92k9_hNxl4A"; // S256 of the verifier
    // One company's access to its calendar: the bearer token, the path of the calendar's events,
    // and how many of the large events were accepted.
    struct Linked
    {
        std::string access;
        std::string events;
        int stored = 0;
    };
    std::vector<Linked> links;
    const std::string clientId = "morvane";
    // For each company the whole authorization is walked through: a stored request, the consent,
    // the code taken from the redirect, the tokens, then the first calendar's id.
    for (int c = 0; c < 16; ++c) {
        const std::string state = standInState(s, c);
        const auto consent = relay->Post("/oauth/google/consent",
                                         "response_type=code&client_id=" + clientId + "&state=" + state + "&code_challenge_method=S256&code_challenge="
                                             + challenge + "&redirect_uri=" + httplib::detail::encode_query_param(callback)
                                             + "&decision=allow",
                                         "application/x-www-form-urlencoded");
        if (!consent || consent->status != 303)
            fail("consent of company " + std::to_string(c) + ": " + std::to_string(consent ? consent->status : 0));
        const std::string location = consent->get_header_value("Location");
        // Skips the five characters of "code=" and reads up to the next ampersand:
        // "?code=abc&state=x" gives "abc". When the code comes last, the length computed from npos
        // is huge and substr stops at the end of the text.
        const auto at = location.find("code=") + 5;
        const std::string code = location.substr(at, location.find('&', at) - at);
        // Repeats the redirect address of the consent, as the authorization code flow requires.
        const auto tokens = relay->Post("/oauth/google/token",
                                        "grant_type=authorization_code&client_id=" + clientId + "&code=" + code + "&code_verifier="
                                            + verifier + "&redirect_uri=" + httplib::detail::encode_query_param(callback),
                                        "application/x-www-form-urlencoded");
        if (!tokens || tokens->status != 200)
            fail("tokens of company " + std::to_string(c));
        Linked link;
        link.access = json::parse(tokens->body).value("access_token", "");
        const auto calendars = relay->Get("/v1/calendars", {{"Authorization", "Bearer " + link.access}});
        link.events = "/v1/calendars/" + json::parse(calendars->body)["calendars"][0].value("id", "") + "/events";
        links.push_back(link);
    }
    std::string junk = R"({"title":"x","start":"2026-03-12T08:00:00.000Z","end":"2026-03-12T09:00:00.000Z","recurrence":[)";
    // The first object takes two bytes and each later one three with its comma, so the list is 2 +
    // 21,789 × 3 = 65,369 bytes long: little text, but very many values once parsed.
    for (int i = 0; i < 21790; ++i)
        junk += i ? ",{}" : "{}";
    junk += "]}";
    std::map<int, int> junkStatuses;
    for (int i = 0; i < 512; ++i) {
        // Dealt out in turn, 32 events for each of the 16 companies. Refusals do not end the
        // bench; the statuses are counted and printed.
        const auto reply = relay->Post(links[i % 16].events, {{"Authorization", "Bearer " + links[i % 16].access}}, junk, "application/json");
        ++junkStatuses[reply ? reply->status : 0];
    }
    const std::string largest = R"({"title":"x","description":")" + std::string(63 * 1024, 'x')
                                + R"(","start":"2026-03-12T08:00:00.000Z","end":"2026-03-12T09:00:00.000Z"})";
    long long counted = 0;
    for (Linked &link : links) {
        // Posts until the answer is anything but 201, which is taken as the company's share being
        // full. Only accepted events add to the counted bytes, the base of the printed goal.
        for (;;) {
            const auto reply = relay->Post(link.events, {{"Authorization", "Bearer " + link.access}}, largest, "application/json");
            if (!reply || reply->status != 201)
                break;
            ++link.stored;
            counted += static_cast<long long>(largest.size());
        }
    }
    // Taken between filling and listing, so the printed row can tell memory held by stored events
    // from memory the listings add.
    const long stored = residentMegabytes(s.pid, "VmRSS:");
    std::atomic<long long> listed{0};
    const auto start = Clock::now();
    std::vector<std::thread> listers;
    // Six threads over the first four companies, so two calendars are listed twice at the same
    // time.
    for (int i = 0; i < 6; ++i)
        listers.emplace_back([&, i] {
            const auto own = clientAt(relayUrl);
            std::string token;
            do {
                // The first request carries no page token; each later one sends the token of the
                // page before, until a page comes without one.
                const auto reply = own->Get(links[i % 4].events + (token.empty() ? "" : "?pageToken=" + token),
                                            {{"Authorization", "Bearer " + links[i % 4].access}});
                if (!reply || reply->status != 200)
                    break;
                const json page = json::parse(reply->body);
                listed += static_cast<long long>(page["events"].size());
                token = page.value("nextPageToken", "");
            } while (!token.empty());
        });
    for (auto &lister : listers)
        lister.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long after = residentMegabytes(s.pid, "VmRSS:");
    std::printf("OAuth stand-in: 512 events of 65,480 bytes with 21,790 empty objects:");
    for (const auto &[status, count] : junkStatuses)
        std::printf(" %d x %d", count, status);
    int storedEvents = 0;
    for (const Linked &link : links)
        storedEvents += link.stored;
    std::printf("\n  %d maximal events stored (%.1f MB of event text) over sixteen companies; six listings at once, %lld events in %.2f s\n",
                storedEvents, static_cast<double>(counted) / (1 << 20),
                static_cast<long long>(listed), seconds);
    // The goal is twice the counted text: 100 MB of accepted events allow 200 MB of growth after
    // the listings.
    std::printf("  server memory: no load %ld MB, events stored %ld MB (+%ld), after the listings %ld MB (+%ld; goal within twice the "
                "counted bytes, +%.0f MB)\n",
                before, stored, stored - before, after, after - before, 2 * static_cast<double>(counted) / (1 << 20));
}

// 4,500 tokens of the bench's owner carrying 5 KB of metadata (2,400 small values), each used once
// for the REST read and once on the relay; the server's memory against the same server before.
void fatTokens(const Setup &s, const std::string &relayUrl)
{
    // Starts from the owner's real claims, so the tokens name the same account and session and
    // differ in what is added below.
    json fat = s.claims;
    fat["user_metadata"] = {{"valori", json::array()}};
    // A zero and its comma take two bytes, so 2,400 of them are about 4.8 KB of token text.
    for (int i = 0; i < 2400; ++i)
        fat["user_metadata"]["valori"].push_back(0);
    const auto api = clientAt(s.url);
    std::vector<std::string> tokens;
    for (int i = 0; i < 4500; ++i) {
        // A different issue time for each token, always before the original one, makes 4,500
        // distinct tokens out of otherwise equal claims; equal ones could not show what keeping
        // many of them costs.
        fat["iat"] = s.claims.value("iat", 0LL) - i - 1;
        const auto reply = api->Post("/admin/v1/jwt", {{"Authorization", "Bearer " + s.serviceKey}, {"apikey", s.serviceKey}},
                                     json{{"claims", fat}}.dump(), "application/json");
        if (!reply || reply->status != 200)
            fail("the test administration signs no token (a backend started with --test?)");
        tokens.push_back(json::parse(reply->body).value("token", ""));
    }
    // Read after all tokens have been signed, so the signing does not count as growth caused by
    // their use.
    const long before = residentMegabytes(s.pid, "VmRSS:");
    std::atomic<std::size_t> next{0};
    std::atomic<int> identified{0};
    std::vector<std::thread> askers;
    const auto start = Clock::now();
    for (int t = 0; t < 4; ++t)
        askers.emplace_back([&] {
            const auto apiClient = clientAt(s.url);
            const auto relay = clientAt(relayUrl);
            // The shared counter hands each index to one thread, so every token is used once on
            // each side. At the end each thread takes one index past the list and stops.
            for (std::size_t i = next++; i < tokens.size(); i = next++) {
                const httplib::Headers bearer{{"Authorization", "Bearer " + tokens[i]}, {"apikey", s.anonKey}};
                const auto read = apiClient->Get(page(s), bearer);
                const auto right = relay->Get("/hybrid/v1/storage?companyId=" + s.company, bearer);
                // The relay's answer may have any status but 401, because the question is whether
                // the token was recognized there, not whether the storage request succeeded. The
                // API read has to return 200.
                if (read && read->status == 200 && right && right->status != 401)
                    ++identified;
            }
        });
    for (auto &asker : askers)
        asker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long after = residentMegabytes(s.pid, "VmRSS:");
    std::printf("4,500 tokens of one account with 5 KB of metadata, each on the API and the relay: %d identified on both in %.1f s\n",
                identified.load(), seconds);
    std::printf("  server memory: no load %ld MB, after %ld MB (+%ld MB)\n", before, after, after - before);
}

} // namespace
