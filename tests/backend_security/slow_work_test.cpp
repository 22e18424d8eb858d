#include "slow_work_test.h"

#include "backend_test_client.h"
#include "isolated_database.h"
#include "security_support.h"
#include "security_backend.h"

#include "core/secrets.h"
#include "functions/calendar_remote.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <httplib.h>
#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A refusal is answered at once. Another company's reads under load take at most kSlowdown times
// the same reads without load, measured in the same run (at least kReadFloorMs, so that a read of a
// few milliseconds may still meet a scheduler's delay): a loaded machine or the sanitizers slow both.
#ifdef MORVANE_INSTRUMENTED
constexpr qint64 kPromptMs = 8000;
constexpr qint64 kReadFloorMs = 200;
#else
constexpr qint64 kPromptMs = 3000;
constexpr qint64 kReadFloorMs = 50;
#endif
constexpr qint64 kSlowdown = 10;
// Reads asked in each case, with load and without: a median of fewer says little.
constexpr int kReadSamples = 12;

// The load's clients: sixty where the processors allow, fewer on a small machine, where sixty
// busy clients beside the backend would measure the machine's share of processor time rather
// than the backend's share of places (ten a processor, and at least twelve: past every place a
// company may hold).
int loadThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 8;
    return std::clamp(processors * 10, 12, 60);
}

constexpr int kRemotePlacesPerCompany = 2; // the server's default
// The server's time-outs for a CalDAV server's connection (calendar_remote.h): a silent host holds
// a discovery no longer.
constexpr int kDavConnectSeconds = 5;

// A host that takes connections and never says a word: its backlog completes them, nobody reads.
class SilentHost final
{
public:
    SilentHost()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_fd, 1024) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentHost()
    {
        for (int fd : m_taken)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentHost(const SilentHost &) = delete;
    SilentHost &operator=(const SilentHost &) = delete;

    int port() const { return m_port; }
    QString allowed() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Connections that reached it within `ms`, taken (and kept, unanswered) as they come; stops
    // early once `enough` came.
    int connectionsWithin(int ms, int enough = 1 << 30)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (int(m_taken.size()) < enough) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd waiting{m_fd, POLLIN, 0};
            if (::poll(&waiting, 1, int(left)) > 0) {
                const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    m_taken.push_back(fd);
            }
        }
        return int(m_taken.size());
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_taken;
};

// A server of its own on a database of its own, with these settings; members end in reverse, so the
// server stops before its database is dropped.
struct OwnServer
{
    BackendTestClient fixture;
    std::unique_ptr<IsolatedDatabase> database;
    SecurityBackend backend;
    std::unique_ptr<UseBackend> use;
    QString error;

    explicit OwnServer(const QStringList &settings)
    {
        database = std::make_unique<IsolatedDatabase>(fixture.pgConninfo());
        if (!database->isReady()) {
            error = database->error();
            return;
        }
        if (backend.start(database->conninfo(), settings, error))
            use = std::make_unique<UseBackend>(backend.envFile());
    }
};

struct Answer
{
    int status = 0;
    qint64 milliseconds = 0;
    bool retryAfter = false;
};

// The load's clients (loadThreads) that post to the function again and again until `end`, each
// answer kept; client i speaks for caller i of `callers` (taken in turn), and gives up on an answer
// after `patienceSeconds`.
class FunctionLoad final
{
public:
    struct Caller
    {
        QString token;
        QJsonObject body;
    };

    FunctionLoad(const QString &url, const QString &anonKey, const QList<Caller> &callers, const QString &function,
                 Clock::time_point end, int patienceSeconds, int threads = loadThreads())
    {
        const QUrl base(url);
        const std::string path = "/functions/v1/" + function.toStdString();
        for (int i = 0; i < threads; ++i) {
            const Caller &caller = callers.at(i % callers.size());
            const std::string payload = QJsonDocument(caller.body).toJson(QJsonDocument::Compact).toStdString();
            const httplib::Headers headers{{"apikey", anonKey.toStdString()},
                                           {"Authorization", "Bearer " + caller.token.toStdString()}};
            m_threads.emplace_back([this, base, path, payload, headers, end, patienceSeconds] {
                httplib::Client client(base.host().toStdString(), base.port());
                client.set_read_timeout(patienceSeconds, 0);
                client.set_write_timeout(patienceSeconds, 0);
                while (!m_stop && Clock::now() < end) {
                    const auto start = Clock::now();
                    const auto reply = client.Post(path, headers, payload, "application/json");
                    Answer answer;
                    answer.milliseconds =
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
                    answer.status = reply ? reply->status : 0;
                    answer.retryAfter = reply && reply->has_header("Retry-After");
                    std::lock_guard lock(m_mutex);
                    m_answers.push_back(answer);
                }
            });
        }
    }
    ~FunctionLoad() { join(); }

    // Asks no more; the calls under way end as they end.
    void stop() { m_stop = true; }

    std::vector<Answer> join()
    {
        stop();
        for (std::thread &thread : m_threads)
            if (thread.joinable())
                thread.join();
        return m_answers;
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::vector<Answer> m_answers;
};

// Reads another company's rows until `end`, and on past it until kReadSamples were asked (at most
// a minute in all): under the sanitizers on a loaded machine a read can take seconds, and a window of
// a few seconds then holds too few to judge.
QList<Timed> readsUntil(const BackendTestClient &client, const LoadOwner &other, Clock::time_point end)
{
    QList<Timed> reads;
    const QString url = client.url() + QStringLiteral("/rest/v1/companies?select=id");
    const auto cap = Clock::now() + std::chrono::seconds(60);
    while ((Clock::now() < end || reads.size() < kReadSamples) && Clock::now() < cap) {
        reads.append(timedGet(url, other.token, client.anonKey(), 15000));
        QTest::qWait(50);
    }
    return reads;
}

// The same reads with no load, asked before it starts.
ReadFigures unloadedReads(const BackendTestClient &client, const LoadOwner &other)
{
    return figuresOf(readsUntil(client, other, Clock::now()));
}

// Whether reads under load were all but answered, enough of them, and their median within
// kSlowdown times the unloaded one; the figures otherwise.
QString slowedTooMuch(const ReadFigures &loaded, const ReadFigures &unloaded)
{
    const QString figures = QStringLiteral("loaded: %1; unloaded: %2").arg(loaded.describe(), unloaded.describe());
    if (loaded.asked < kReadSamples || loaded.answered * 100 < loaded.asked * 95 || unloaded.answered < kReadSamples
        || loaded.median > kSlowdown * std::max(unloaded.median, kReadFloorMs))
        return figures;
    return {};
}

// The load's refusals: each answered at once, with Retry-After; the count of them.
int promptRefusals(const std::vector<Answer> &answers, QString &problem)
{
    int refused = 0;
    for (const Answer &answer : answers) {
        if (answer.status != 429 && answer.status != 503)
            continue;
        ++refused;
        if (!answer.retryAfter || answer.milliseconds > kPromptMs)
            problem = QStringLiteral("a refusal after %1 ms, Retry-After %2")
                          .arg(answer.milliseconds)
                          .arg(answer.retryAfter ? "given" : "missing");
    }
    return refused;
}

QString lowercaseUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Another administrator of the owner's company, signed in on an approved device.
LoadOwner memberOf(BackendTestClient &client, const LoadOwner &owner, const QString &tag)
{
    const QString email = client.uniqueEmail(tag);
    LoadOwner member = owner;
    member.user = client.createUser(email, kTestPassword);
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'admin', true)"),
               {owner.company, member.user});
    member.token = client.signIn(email, kTestPassword).value(QStringLiteral("access_token")).toString();
    return member;
}

HttpReply safeAccount(BackendTestClient &client, const LoadOwner &owner, QJsonObject body)
{
    body.insert(QStringLiteral("company_id"), owner.company);
    return client.sendJson("POST", QStringLiteral("/functions/v1/safe-account"), body, owner.token);
}

HttpReply createSafe(BackendTestClient &client, const LoadOwner &owner, const QString &pin)
{
    const QByteArray seed(32, '\x2a');
    return safeAccount(client, owner,
                       {{"action", "create"},
                        {"pin", pin},
                        {"device_id", lowercaseUuid()},
                        {"seed", QString::fromLatin1(seed.toBase64())}});
}

// A CalDAV calendar of the company on `host`, synchronised, its credentials sealed under the
// server's own calendar key as the linking function seals them.
QString linkCalendar(BackendTestClient &client, const SecurityBackend &backend, const LoadOwner &owner,
                     const SilentHost &host)
{
    const QString id = firstValue(client.sql(
        QStringLiteral("insert into public.calendar_connections (company_id, provider, calendar_name, account_label,"
                       " calendar_ref, sync_enabled, created_by) values ($1, 'nextcloud', 'Lavoro', 'mario', $2, true, $3)"
                       " returning id"),
        {owner.company, QStringLiteral("https://127.0.0.1:%1/dav/lavoro/").arg(host.port()), owner.user}));
    using namespace morvane::backend;
    CalendarSettings settings;
    settings.key = loadOrCreateSecrets(backend.dataDir().toStdString()).calendarKey;
    setCalendarSettings(settings);
    const std::string sealed = sealCalendarSecret(R"({"username":"mario","password":"segreta"})", id.toStdString());
    client.sql(QStringLiteral("insert into public.calendar_connection_secrets (connection_id, sealed) values ($1, $2)"),
               {id, QString::fromStdString(sealed)});
    return id;
}

QJsonObject discoveryOn(const QString &company, const SilentHost &host)
{
    return {{"companyId", company},
            {"action", "discover"},
            {"provider", "nextcloud"},
            {"server", QStringLiteral("https://127.0.0.1:%1/").arg(host.port())},
            {"username", "mario"},
            {"password", "segreta"}};
}

QJsonObject unlockOf(const LoadOwner &owner, const QString &pin)
{
    return {{"action", "unlock"}, {"company_id", owner.company}, {"pin", pin}, {"installation_id", lowercaseUuid()}};
}

// A function's answer to a call on a client of its own thread (the Qt client lives on the test's).
struct Posted
{
    int status = 0;
    std::string body;
};
Posted postFunction(const QString &url, const QString &anonKey, const QString &token, const QString &function,
                    const QJsonObject &body)
{
    const QUrl base(url);
    httplib::Client client(base.host().toStdString(), base.port());
    client.set_read_timeout(60, 0);
    const auto reply = client.Post(("/functions/v1/" + function).toStdString(),
                                   {{"apikey", anonKey.toStdString()}, {"Authorization", "Bearer " + token.toStdString()}},
                                   QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    return reply ? Posted{reply->status, reply->body} : Posted{};
}

// Calls of one company asked one after another, as a user asks them, for `seconds` and until
// `atLeast` were asked (at most two minutes): how many, and how many found a place.
struct Admission
{
    int asked = 0;
    int admitted = 0;
    QString describe() const { return QStringLiteral("%1 of %2 calls admitted").arg(admitted).arg(asked); }
};
Admission admissionOf(BackendTestClient &client, const LoadOwner &owner, const QString &function,
                      const std::function<QJsonObject()> &body, int seconds, int atLeast)
{
    Admission admission;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    const auto cap = Clock::now() + std::chrono::seconds(120);
    while ((Clock::now() < until || admission.asked < atLeast) && Clock::now() < cap) {
        const HttpReply reply = client.sendJson("POST", QStringLiteral("/functions/v1/") + function, body(), owner.token);
        ++admission.asked;
        admission.admitted += reply.status != 429 && reply.status != 503 && reply.status != 0 ? 1 : 0;
    }
    return admission;
}

} // namespace

void SlowWorkTest::safeUnlocksLeaveOtherCompaniesAnswering()
{
    OwnServer server({});
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    BackendTestClient client;
    const LoadOwner busy = ownerOfNewCompany(client, QStringLiteral("safe-busy"));
    const LoadOwner other = ownerOfNewCompany(client, QStringLiteral("safe-other"));
    // Ten members of one company, each with the safe set up under a PIN of its own: an account
    // takes one attempt at a time, its members together take many.
    QList<FunctionLoad::Caller> members;
    for (int i = 0; i < 10; ++i) {
        const LoadOwner member = i == 0 ? busy : memberOf(client, busy, QStringLiteral("safe-member"));
        const QString pin = QStringLiteral("48261%1").arg(i);
        const HttpReply created = createSafe(client, member, pin);
        QVERIFY2(created.status == 200, created.body.constData());
        members.append({member.token,
                        {{"action", "unlock"}, {"company_id", busy.company}, {"pin", pin}, {"installation_id", lowercaseUuid()}}});
    }

    const ReadFigures unloaded = unloadedReads(client, other);
    // The load's clients, as the members, unlock the safe with the right PINs as fast as they are
    // answered, for longer than a request waits for a database connection, and on until the
    // reads are done.
    FunctionLoad load(client.url(), client.anonKey(), members, QStringLiteral("safe-account"),
                      Clock::now() + std::chrono::seconds(90), 30);
    QTest::qWait(300);
    const ReadFigures reads = figuresOf(readsUntil(client, other, Clock::now() + std::chrono::seconds(7)));
    const std::vector<Answer> answers = load.join();

    const QString slowed = slowedTooMuch(reads, unloaded);
    QVERIFY2(slowed.isEmpty(), qPrintable(slowed));
    int unlocked = 0;
    for (const Answer &answer : answers)
        unlocked += answer.status == 200 ? 1 : 0;
    QString problem;
    const int refused = promptRefusals(answers, problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The company's own unlocks went on, one at a time, and the rest were turned away.
    QVERIFY2(unlocked > 0 && refused > 0, qPrintable(QStringLiteral("%1 unlocked, %2 refused").arg(unlocked).arg(refused)));
    QCOMPARE(unlocked + refused, int(answers.size()));
}

void SlowWorkTest::silentCalendarServersLeaveOtherCompaniesAnswering_data()
{
    QTest::addColumn<QString>("function");
    QTest::newRow("discovery") << "calendar-connect";
    QTest::newRow("synchronisation") << "calendar-sync";
}

void SlowWorkTest::silentCalendarServersLeaveOtherCompaniesAnswering()
{
    QFETCH(QString, function);
    SilentHost host;
    QVERIFY(host.port() > 0);
    OwnServer server({QStringLiteral("--calendar-allow-host"), host.allowed()});
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    BackendTestClient client;
    const LoadOwner busy = ownerOfNewCompany(client, QStringLiteral("calendar-busy"));
    const LoadOwner other = ownerOfNewCompany(client, QStringLiteral("calendar-other"));
    QJsonObject body{{"companyId", busy.company}};
    if (function == QLatin1String("calendar-connect")) {
        body.insert(QStringLiteral("action"), QStringLiteral("discover"));
        body.insert(QStringLiteral("provider"), QStringLiteral("nextcloud"));
        body.insert(QStringLiteral("server"), QStringLiteral("https://127.0.0.1:%1/").arg(host.port()));
        body.insert(QStringLiteral("username"), QStringLiteral("mario"));
        body.insert(QStringLiteral("password"), QStringLiteral("segreta"));
    } else {
        linkCalendar(client, server.backend, busy, host);
    }

    const ReadFigures unloaded = unloadedReads(client, other);
    // The load's clients, of one company, ask for the silent server, again as soon as they are answered;
    // those that get through wait on it until the server's time-out.
    FunctionLoad load(client.url(), client.anonKey(), {{busy.token, body}}, function,
                      Clock::now() + std::chrono::seconds(90), 6);
    // Only as many calls as the company has places reached the host, before any timed out.
    const int reached = host.connectionsWithin(1500);
    const ReadFigures reads = figuresOf(readsUntil(client, other, Clock::now() + std::chrono::seconds(4)));
    const std::vector<Answer> answers = load.join();

    const QString slowed = slowedTooMuch(reads, unloaded);
    QVERIFY2(slowed.isEmpty(), qPrintable(slowed));
    QVERIFY2(reached >= 1 && reached <= kRemotePlacesPerCompany, qPrintable(QString::number(reached)));
    QString problem;
    const int refused = promptRefusals(answers, problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(refused >= loadThreads() - kRemotePlacesPerCompany, qPrintable(QString::number(refused)));
}

void SlowWorkTest::thePeriodicCycleWaitsWithoutAConnection()
{
    SilentHost host;
    QVERIFY(host.port() > 0);
    // One API connection in all: a cycle that kept it while its server stays silent would leave
    // every read to wait and be refused.
    OwnServer server({QStringLiteral("--calendar-allow-host"), host.allowed(), QStringLiteral("--calendar-sync-interval"),
                      QStringLiteral("1"), QStringLiteral("--db-connections"), QStringLiteral("1"), QStringLiteral("--db-wait-ms"),
                      QStringLiteral("1500")});
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    BackendTestClient client;
    const LoadOwner linked = ownerOfNewCompany(client, QStringLiteral("cycle-linked"));
    const LoadOwner other = ownerOfNewCompany(client, QStringLiteral("cycle-other"));
    const ReadFigures unloaded = unloadedReads(client, other);
    const QString connection = linkCalendar(client, server.backend, linked, host);

    QVERIFY2(host.connectionsWithin(10000, 1) == 1, "the periodic cycle never reached the calendar's server");
    // The cycle holds the connection's own lease: it is at work on it, not done.
    QCOMPARE(firstValue(client.sql(QStringLiteral("select (sync_lease_until > now())::text from public.calendar_connections"
                                                  " where id = $1"),
                                   {connection})),
             QStringLiteral("true"));
    // Its passes go on meeting the silent server while the reads are asked.
    const ReadFigures reads = figuresOf(readsUntil(client, other, Clock::now() + std::chrono::seconds(2)));
    QVERIFY2(reads.answered == reads.asked, qPrintable(reads.describe()));
    const QString slowed = slowedTooMuch(reads, unloaded);
    QVERIFY2(slowed.isEmpty(), qPrintable(slowed));
}

void SlowWorkTest::derivationsPerUserAreCounted()
{
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {QStringLiteral("--safe-unlocks-per-user"), QStringLiteral("2")}, error),
             qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("unlocks"));
    const QString pin = QStringLiteral("739164");
    const QJsonObject unlock{{"action", "unlock"}, {"pin", pin}, {"installation_id", lowercaseUuid()}};
    QCOMPARE(createSafe(client, owner, pin).status, 200);
    QCOMPARE(safeAccount(client, owner, unlock).status, 200);

    // The third derivation of the hour, with the right PIN, is refused before anything is tried.
    const HttpReply refused = safeAccount(client, owner, unlock);
    QCOMPARE(refused.status, 429);
    QCOMPARE(refused.object().value(QStringLiteral("error")).toString(), QStringLiteral("safe_pin_wait"));
    // When the hour's first derivation leaves the window: most of an hour, not a minute.
    const int retryAfter = refused.headers.value("retry-after").toInt();
    QVERIFY2(retryAfter > 3000 && retryAfter <= 3601, refused.headers.value("retry-after").constData());
    QCOMPARE(firstValue(client.sql(QStringLiteral("select count(*)::text from public.safe_account_leases where user_id = $1"),
                                   {owner.user})),
             QStringLiteral("1"));
    QCOMPARE(firstValue(client.sql(QStringLiteral("select pin_failures::text from public.safe_accounts where user_id = $1"),
                                   {owner.user})),
             QStringLiteral("0"));

    // Counted per user: a colleague sets up the same company's safe.
    QCOMPARE(createSafe(client, memberOf(client, owner, QStringLiteral("colleague")), pin).status, 200);
}

void SlowWorkTest::aCompanyHoldingNoPlaceIsServed_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<int>("busyCompanies"); // enough to hold every place of the kind
    QTest::newRow("remote calls, four companies discovering silent servers") << true << 4;
    QTest::newRow("derivations, two companies unlocking their safes") << false << 2;
}

// Other companies keep every place of a kind taken, each within its own bound, and ask again as
// soon as they are answered; a company holding none asks now and then, as its users do, and finds
// a place each time: the next one freed goes to it.
void SlowWorkTest::aCompanyHoldingNoPlaceIsServed()
{
    QFETCH(bool, remote);
    QFETCH(int, busyCompanies);
    SilentHost host;
    QVERIFY(host.port() > 0);
    OwnServer server({QStringLiteral("--calendar-allow-host"), host.allowed()});
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    BackendTestClient client;
    const QString pin = QStringLiteral("274915");
    const LoadOwner asking = ownerOfNewCompany(client, QStringLiteral("fair-asking"));
    QList<FunctionLoad::Caller> busy;
    QStringList busyCompanyIds;
    for (int i = 0; i < busyCompanies; ++i) {
        const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("fair-busy"));
        if (!remote)
            QCOMPARE(createSafe(client, owner, pin).status, 200);
        busy.append({owner.token, remote ? discoveryOn(owner.company, host) : unlockOf(owner, pin)});
        busyCompanyIds.append(owner.company);
    }
    if (!remote)
        QCOMPARE(createSafe(client, asking, pin).status, 200);
    const QString started = firstValue(client.sql(QStringLiteral("select now()::text")));

    FunctionLoad load(client.url(), client.anonKey(), busy, remote ? QStringLiteral("calendar-connect") : QStringLiteral("safe-account"),
                      Clock::now() + std::chrono::seconds(150), 60);
    // Every place is taken before the company asks: the busy companies' calls reached the silent
    // host, or tried their PINs.
    if (remote) {
        QCOMPARE(host.connectionsWithin(10000, busyCompanies * kRemotePlacesPerCompany), busyCompanies * kRemotePlacesPerCompany);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(firstValue(client.sql(QStringLiteral("select count(*)::text from public.safe_accounts"
                                                                      " where company_id = any($1::uuid[]) and pin_last_attempt > $2::timestamptz"),
                                                       {QStringLiteral("{%1}").arg(busyCompanyIds.join(QLatin1Char(','))), started}))
                                     == QString::number(busyCompanies),
                                 20000);
    }
    const Admission admission =
        remote ? admissionOf(client, asking, QStringLiteral("calendar-sync"),
                             [&asking] { return QJsonObject{{"companyId", asking.company}}; }, 20, 5)
               : admissionOf(client, asking, QStringLiteral("safe-account"), [&asking, &pin] { return unlockOf(asking, pin); }, 8, 8);
    const std::vector<Answer> answers = load.join();
    int busyRefused = 0;
    for (const Answer &answer : answers)
        busyRefused += answer.status == 429 ? 1 : 0;
    QVERIFY2(admission.admitted * 100 >= admission.asked * 95, qPrintable(admission.describe()));
    // The load went on meanwhile, its excess refused by its companies' own bounds.
    QVERIFY2(busyRefused > 0, qPrintable(QString::number(answers.size())));
}

// A company's requests start remote work a bounded number of times an hour; past it 429 with
// when the hour's first leaves the window, for that company only.
void SlowWorkTest::remoteWorkIsCountedPerCompanyAndHour()
{
    OwnServer server({QStringLiteral("--remote-calls-per-hour"), QStringLiteral("2")});
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    BackendTestClient client;
    const LoadOwner first = ownerOfNewCompany(client, QStringLiteral("hour-first"));
    const LoadOwner second = ownerOfNewCompany(client, QStringLiteral("hour-second"));
    const auto sync = [&client](const LoadOwner &owner) {
        return client.sendJson("POST", QStringLiteral("/functions/v1/calendar-sync"), {{"companyId", owner.company}}, owner.token);
    };
    QCOMPARE(sync(first).status, 200);
    QCOMPARE(sync(first).status, 200);
    const HttpReply refused = sync(first);
    QCOMPARE(refused.status, 429);
    QCOMPARE(refused.object().value(QStringLiteral("error")).toString(), QStringLiteral("busy"));
    const int retryAfter = refused.headers.value("retry-after").toInt();
    QVERIFY2(retryAfter > 3000 && retryAfter <= 3601, refused.headers.value("retry-after").constData());
    QCOMPARE(sync(second).status, 200);
}

// A host that takes the connection and never answers holds a discovery, and its place, only for
// the time a real server needs to connect.
void SlowWorkTest::aSilentServerHoldsADiscoveryBriefly()
{
    SilentHost host;
    QVERIFY(host.port() > 0);
    OwnServer server({QStringLiteral("--calendar-allow-host"), host.allowed()});
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    BackendTestClient client;
    const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("silent-discovery"));
    QElapsedTimer clock;
    clock.start();
    const HttpReply reply =
        client.sendJson("POST", QStringLiteral("/functions/v1/calendar-connect"), discoveryOn(owner.company, host), owner.token);
    const qint64 took = clock.elapsed();
    QCOMPARE(reply.status, 502);
    QCOMPARE(reply.object().value(QStringLiteral("error")).toString(), QStringLiteral("unreachable"));
    QVERIFY2(took < (kDavConnectSeconds + 3) * 1000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    QCOMPARE(host.connectionsWithin(2000, 1), 1);
}

// A company whose own calls keep both of its places busy still has its calendars synchronised by
// the periodic cycle: the cycle waits for the company's next free place and gets it first.
void SlowWorkTest::thePeriodicCycleGetsItsTurn()
{
    SilentHost discoveries;
    SilentHost calendar;
    QVERIFY(discoveries.port() > 0 && calendar.port() > 0);
    OwnServer server({QStringLiteral("--calendar-allow-host"), discoveries.allowed(), QStringLiteral("--calendar-allow-host"),
                      calendar.allowed(), QStringLiteral("--calendar-sync-interval"), QStringLiteral("1")});
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    BackendTestClient client;
    const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("cycle-turn"));
    FunctionLoad load(client.url(), client.anonKey(), {{owner.token, discoveryOn(owner.company, discoveries)}},
                      QStringLiteral("calendar-connect"), Clock::now() + std::chrono::seconds(60), 6);
    QCOMPARE(discoveries.connectionsWithin(10000, kRemotePlacesPerCompany), kRemotePlacesPerCompany);
    linkCalendar(client, server.backend, owner, calendar);
    QVERIFY2(calendar.connectionsWithin(25000, 1) == 1, "the periodic cycle never reached the company's calendar");
}

void SlowWorkTest::membershipIsAskedAgainAfterADerivation_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("create") << "create";
    QTest::newRow("unlock") << "unlock";
    QTest::newRow("change_pin") << "change_pin";
}

// A member removed while the function waits on the database and derives: the function had asked
// before, and asks again once the derivation is done, so nothing is stored or handed out.
void SlowWorkTest::membershipIsAskedAgainAfterADerivation()
{
    QFETCH(QString, action);
    OwnServer server({});
    QVERIFY2(server.error.isEmpty(), qPrintable(server.error));
    BackendTestClient client;
    const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("again-owner"));
    const LoadOwner member = memberOf(client, owner, QStringLiteral("again-member"));
    const QString pin = QStringLiteral("583920");
    if (action != QLatin1String("create"))
        QCOMPARE(createSafe(client, member, pin).status, 200);
    const auto stored = [&client, &member] {
        return firstValue(client.sql(QStringLiteral("select coalesce(encode(seed_sealed, 'hex'), 'none') from public.safe_accounts"
                                                    " right join (select 1) one on user_id = $1"),
                                     {member.user}));
    };
    const QString before = stored();
    QJsonObject body{{"action", action}, {"company_id", owner.company}};
    if (action == QLatin1String("create")) {
        body.insert(QStringLiteral("pin"), pin);
        body.insert(QStringLiteral("device_id"), lowercaseUuid());
        body.insert(QStringLiteral("seed"), QString::fromLatin1(QByteArray(32, '\x2a').toBase64()));
    } else if (action == QLatin1String("unlock")) {
        body = unlockOf(member, pin);
    } else {
        body.insert(QStringLiteral("pin"), pin);
        body.insert(QStringLiteral("new_pin"), QStringLiteral("583921"));
    }

    // The function reads the member's safe row after asking for the membership, just before its
    // derivation: a lock on the table holds it there while the member is removed.
    std::unique_ptr<PGconn, decltype(&PQfinish)> holder(PQconnectdb(server.database->conninfo().toUtf8().constData()), PQfinish);
    QCOMPARE(PQstatus(holder.get()), CONNECTION_OK);
    PQclear(PQexec(holder.get(), "begin; lock table public.safe_accounts in access exclusive mode"));
    Posted posted;
    std::thread call([&] { posted = postFunction(client.url(), client.anonKey(), member.token, QStringLiteral("safe-account"), body); });
    QTRY_VERIFY_WITH_TIMEOUT(firstValue(client.sql(QStringLiteral("select count(*)::text from pg_locks"
                                                                  " where relation = 'public.safe_accounts'::regclass and not granted")))
                                 == QStringLiteral("1"),
                             20000);
    const QByteArray removal = QStringLiteral("update public.company_members set active = false where company_id = '%1' and user_id = '%2'")
                                   .arg(owner.company, member.user)
                                   .toUtf8();
    PQclear(PQexec(holder.get(), removal.constData()));
    PQclear(PQexec(holder.get(), "commit"));
    call.join();

    QVERIFY2(posted.status == 403, posted.body.c_str());
    QVERIFY(posted.body.find("seed") == std::string::npos);
    QCOMPARE(firstValue(client.sql(QStringLiteral("select count(*)::text from public.safe_account_leases where user_id = $1"),
                                   {member.user})),
             QStringLiteral("0"));
    QCOMPARE(stored(), before);
}

#include "moc_slow_work_test.cpp"
