#include "slow_work_test.h"

#include "backend_test_client.h"
#include "isolated_database.h"
#include "security_support.h"
#include "security_backend.h"

#include "core/secrets.h"
#include "functions/calendar_remote.h"

#include <QJsonDocument>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A refusal is answered at once; another company's read within the goal.
#ifdef MORVANE_INSTRUMENTED
constexpr qint64 kPromptMs = 8000;
constexpr qint64 kReadMedianMs = 2000;
#else
constexpr qint64 kPromptMs = 3000;
constexpr qint64 kReadMedianMs = 500;
#endif
constexpr int kLoadThreads = 60;
constexpr int kRemotePlacesPerCompany = 2; // the server's default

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

// Sixty clients that post to the function again and again until `end`, each answer kept; client i
// speaks for caller i of `callers` (taken in turn), and gives up on an answer after
// `patienceSeconds`.
class FunctionLoad final
{
public:
    struct Caller
    {
        QString token;
        QJsonObject body;
    };

    FunctionLoad(const QString &url, const QString &anonKey, const QList<Caller> &callers, const QString &function,
                 Clock::time_point end, int patienceSeconds)
    {
        const QUrl base(url);
        const std::string path = "/functions/v1/" + function.toStdString();
        for (int i = 0; i < kLoadThreads; ++i) {
            const Caller &caller = callers.at(i % callers.size());
            const std::string payload = QJsonDocument(caller.body).toJson(QJsonDocument::Compact).toStdString();
            const httplib::Headers headers{{"apikey", anonKey.toStdString()},
                                           {"Authorization", "Bearer " + caller.token.toStdString()}};
            m_threads.emplace_back([this, base, path, payload, headers, end, patienceSeconds] {
                httplib::Client client(base.host().toStdString(), base.port());
                client.set_read_timeout(patienceSeconds, 0);
                client.set_write_timeout(patienceSeconds, 0);
                while (Clock::now() < end) {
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

    std::vector<Answer> join()
    {
        for (std::thread &thread : m_threads)
            if (thread.joinable())
                thread.join();
        return m_answers;
    }

private:
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::vector<Answer> m_answers;
};

// Another company's plain read, again and again until `end`.
// Reads another company's rows until `end`, and on past it (at most 10 s) until `atLeast` were asked:
// under the sanitizers a read can take most of a second, and a window of five seconds then holds
// too few to judge.
QList<Timed> readsUntil(const BackendTestClient &client, const LoadOwner &other, Clock::time_point end, int atLeast = 0)
{
    QList<Timed> reads;
    const QString url = client.url() + QStringLiteral("/rest/v1/companies?select=id");
    const auto cap = end + std::chrono::seconds(10);
    while (Clock::now() < end || (reads.size() < atLeast && Clock::now() < cap)) {
        reads.append(timedGet(url, other.token, client.anonKey(), 10000));
        QTest::qWait(50);
    }
    return reads;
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

    // Sixty clients of the members unlock the safe with the right PINs as fast as they are
    // answered, for longer than a request waits for a database connection.
    const auto end = Clock::now() + std::chrono::seconds(7);
    FunctionLoad load(client.url(), client.anonKey(), members, QStringLiteral("safe-account"), end, 30);
    QTest::qWait(300);
    const ReadFigures reads = figuresOf(readsUntil(client, other, end));
    const std::vector<Answer> answers = load.join();

    QVERIFY2(reads.answered * 100 >= reads.asked * 95 && reads.asked >= 5, qPrintable(reads.describe()));
    QVERIFY2(reads.median < kReadMedianMs, qPrintable(reads.describe()));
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

    // Sixty clients of one company ask for the silent server; those that get through wait on it
    // (up to its 20 s read time-out), past the load's end.
    const auto end = Clock::now() + std::chrono::seconds(5);
    FunctionLoad load(client.url(), client.anonKey(), {{busy.token, body}}, function, end, 6);
    QTest::qWait(300);
    // The calls that got through hold their places past the load's end (the host never answers),
    // so reads asked after it still meet them.
    const ReadFigures reads = figuresOf(readsUntil(client, other, end, 5));
    // Only as many calls as the company has places reached the host.
    const int reached = host.connectionsWithin(500);
    const std::vector<Answer> answers = load.join();

    QVERIFY2(reads.answered * 100 >= reads.asked * 95 && reads.asked >= 5, qPrintable(reads.describe()));
    QVERIFY2(reads.median < kReadMedianMs, qPrintable(reads.describe()));
    QVERIFY2(reached >= 1 && reached <= kRemotePlacesPerCompany, qPrintable(QString::number(reached)));
    QString problem;
    const int refused = promptRefusals(answers, problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(refused >= kLoadThreads - kRemotePlacesPerCompany, qPrintable(QString::number(refused)));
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
    const QString connection = linkCalendar(client, server.backend, linked, host);

    QVERIFY2(host.connectionsWithin(10000, 1) == 1, "the periodic cycle never reached the calendar's server");
    const ReadFigures reads = figuresOf(readsUntil(client, other, Clock::now() + std::chrono::seconds(2)));
    QVERIFY2(reads.answered == reads.asked && reads.asked >= 5, qPrintable(reads.describe()));
    QVERIFY2(reads.median < kReadMedianMs, qPrintable(reads.describe()));
    // The cycle still holds the connection's own lease: it is at work on it, not done.
    QCOMPARE(firstValue(client.sql(QStringLiteral("select (sync_lease_until > now())::text from public.calendar_connections"
                                                  " where id = $1"),
                                   {connection})),
             QStringLiteral("true"));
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
    QVERIFY(!refused.headers.value("retry-after").isEmpty());
    QCOMPARE(firstValue(client.sql(QStringLiteral("select count(*)::text from public.safe_account_leases where user_id = $1"),
                                   {owner.user})),
             QStringLiteral("1"));
    QCOMPARE(firstValue(client.sql(QStringLiteral("select pin_failures::text from public.safe_accounts where user_id = $1"),
                                   {owner.user})),
             QStringLiteral("0"));

    // Counted per user: a colleague sets up the same company's safe.
    QCOMPARE(createSafe(client, memberOf(client, owner, QStringLiteral("colleague")), pin).status, 200);
}
