#include "connection_budget_test.h"

#include "backend_test_client.h"
#include "security_backend.h"
#include "security_support.h"

#include <QTest>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Connections that each send a request line and then a header line every 200 ms, never ending
// their head, opened again as soon as the server closes them (or refuses them): the flood keeps
// its count for as long as it runs, as an attacker would.
class TricklingFlood final
{
public:
    // Fills one slot per connection, perSource for each address, and opens none itself: each slot
    // starts at -1 and run() opens it in its first pass.
    TricklingFlood(quint16 port, const QList<QByteArray> &sources, int perSource)
    {
        m_server.sin_family = AF_INET;
        m_server.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &m_server.sin_addr);
        for (const QByteArray &source : sources) {
            in_addr address{};
            inet_pton(AF_INET, source.constData(), &address);
            for (int i = 0; i < perSource; ++i)
                m_slots.push_back({-1, address, false});
        }
        // Started last, once m_server and m_slots are complete. The thread uses both without a
        // lock, so nothing else may touch them before the join.
        m_thread = std::thread([this] { run(); });
    }
    ~TricklingFlood()
    {
        // The flag must be set before the join, or run() would never return. The descriptors are
        // closed after the join, when the thread can no longer open or replace one.
        m_stop = true;
        m_thread.join();
        for (const Slot &slot : m_slots)
            if (slot.fd >= 0)
                ::close(slot.fd);
    }
    // The thread holds this object's address and the slots own their descriptors, so the object
    // must stay where it was built.
    TricklingFlood(const TricklingFlood &) = delete;
    TricklingFlood &operator=(const TricklingFlood &) = delete;

    // Connections the server closed or refused so far.
    int turnedAway() const { return m_turnedAway; }
    // Counts sockets that could not be made, bound or connected at once. A connection refused
    // later, after EINPROGRESS, is seen by ended() and counts as turned away instead.
    int failedToOpen() const { return m_failedToOpen; }

private:
    struct Slot
    {
        // -1 while the slot has no connection; run() then tries to open one in each pass.
        int fd;
        in_addr source;
        // Tells run() what to send next: the request line while false, a further header line once
        // true.
        bool started;
    };

    void open(Slot &slot)
    {
        slot.started = false;
        slot.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (slot.fd < 0) {
            ++m_failedToOpen;
            return;
        }
        // The port is chosen at connect, by the whole address pair: 600 sources share the range.
        const int yes = 1;
        ::setsockopt(slot.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
        // The port stays zero, which leaves its choice to the system; only the source address is
        // fixed.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr = slot.source;
        // The bind gives the connection its loopback source address and so must come before the
        // connect. On a non-blocking socket EINPROGRESS means the connection is under way, not
        // that it failed.
        if (::bind(slot.fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || (::connect(slot.fd, reinterpret_cast<sockaddr *>(&m_server), sizeof m_server) != 0 && errno != EINPROGRESS)) {
            ::close(slot.fd);
            slot.fd = -1;
            ++m_failedToOpen;
        }
    }

    // Whether the server ended the connection (an answer, a close or a reset).
    static bool ended(int fd)
    {
        // What arrives is thrown away: a positive count is an answer and zero is an orderly close,
        // and both end the connection here. Of the errors, only "nothing yet" and an interrupted
        // call leave it standing.
        char chunk[512];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    void run()
    {
        static const char request[] = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        static const char line[] = "X-Slow: a\r\n";
        while (!m_stop) {
            for (Slot &slot : m_slots) {
                if (slot.fd >= 0 && ended(slot.fd)) {
                    ::close(slot.fd);
                    slot.fd = -1;
                    ++m_turnedAway;
                }
                // A slot closed just above is reopened in the same pass, which keeps the flood at
                // its size. If opening fails, the slot waits for the next pass.
                if (slot.fd < 0)
                    open(slot);
                if (slot.fd < 0)
                    continue;
                const char *text = slot.started ? line : request;
                // One byte less than the array, so that the terminating zero is not sent.
                const std::size_t size = slot.started ? sizeof line - 1 : sizeof request - 1;
                // A send that fails, for instance before the connection is up, leaves started
                // false, so the request line is tried again. MSG_NOSIGNAL turns a closed peer into
                // an error instead of a signal that would end the test process.
                if (::send(slot.fd, text, size, MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
                    slot.started = true;
            }
            // The 200 ms pause is cut into ten steps of 20 ms, so the destructor does not wait out
            // a whole pause.
            for (int i = 0; i < 10 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    sockaddr_in m_server{};
    std::vector<Slot> m_slots;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_turnedAway{0};
    std::atomic<int> m_failedToOpen{0};
    std::thread m_thread;
};

// 600 addresses: 127.1.0.1 … 127.1.2.200.
QList<QByteArray> floodSources(int count)
{
    // A single source is the very address the probes come from, so flood and probes then share one
    // address.
    if (count == 1)
        return {QByteArrayLiteral("127.0.0.1")};
    QList<QByteArray> sources;
    for (int i = 0; i < count; ++i)
        sources.append(QByteArrayLiteral("127.1.") + QByteArray::number(i / 200) + '.' + QByteArray::number(i % 200 + 1));
    return sources;
}

// Probes asked in each flood, and how many may fail (95 % must be answered).
constexpr int kProbes = 40;
// 40 / 20 = 2, so the third failed request stops the probing.
constexpr int kMayFail = kProbes / 20;

} // namespace

void ConnectionBudgetTest::wholeRequestsAreServedUnderAFlood_data()
{
    QTest::addColumn<bool>("relay");
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("cap"); // the server's connections
    // Each product passes its server's cap: 600 x 15 = 9,000 and 8,300 against 8,192, then 300 x
    // 15 = 4,500 and 4,200 against 4,096.
    QTest::newRow("API, 600 addresses x 15") << false << 600 << 15 << 8192;
    QTest::newRow("API, 127.0.0.1 x 8,300") << false << 1 << 8300 << 8192;
    QTest::newRow("relay, 300 addresses x 15") << true << 300 << 15 << 4096;
    QTest::newRow("relay, 127.0.0.1 x 4,200") << true << 1 << 4200 << 4096;
}

void ConnectionBudgetTest::wholeRequestsAreServedUnderAFlood()
{
    QFETCH(bool, relay);
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    QFETCH(int, cap);
    const int connections = addresses * perAddress;
    rlimit files{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
    // The flood needs one descriptor per connection, with 1,024 more left for everything else:
    // 9,000 connections need a hard limit of 10,024. A lower one skips the row, since the soft
    // limit can be raised no further than that.
    if (files.rlim_max < rlim_t(connections + 1024))
        QSKIP(qPrintable(QStringLiteral("the system allows %1 open files").arg(files.rlim_max)));
    files.rlim_cur = files.rlim_max;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &files) == 0);

    // The first client lends its database connection to the new backend. The second is made once
    // UseBackend is in scope, and its account is created before the flood starts.
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {}, error), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("budget"));
    const QString url = relay ? client.relayUrl() : client.url();

    TricklingFlood flood(quint16(QUrl(url).port()), floodSources(addresses), perAddress);
    // Loaded once the server turns connections away: past the cap, or past one address's share.
    const int turnedAway = addresses == 1 ? connections - cap / 8 : connections - cap;
    // The four rows wait for 808, 7,276, 404 and 3,688 connections: 9,000 - 8,192, 8,300 - 8,192 /
    // 8, 4,500 - 4,096 and 4,200 - 4,096 / 8. The count includes reopened connections, so it keeps
    // growing while the flood runs.
    QTRY_VERIFY_WITH_TIMEOUT(flood.turnedAway() >= turnedAway, 60000);

    // From 127.0.0.1, as the application asks: alternately health and (on the API) a REST read.
    QList<Timed> health, reads;
    // Health probes and reads count together here, so on the API two failures of either kind are
    // allowed in all before the loop ends.
    int failed = 0;
    for (int i = 0; i < kProbes && failed <= kMayFail; ++i) {
        health.append(timedGetFrom(url, relay ? QStringLiteral("/health") : QStringLiteral("/auth/v1/health"), "127.0.0.1", {}, {}));
        failed += health.last().status == 200 ? 0 : 1;
        if (!relay) {
            reads.append(timedGetFrom(url, QStringLiteral("/rest/v1/companies?select=id"), "127.0.0.1", owner.token, client.anonKey()));
            failed += reads.last().status == 200 ? 0 : 1;
        }
        QTest::qWait(50);
    }
    const ReadFigures healthFigures = figuresOf(health);
    const ReadFigures readFigures = figuresOf(reads);
    const QString figures = QStringLiteral("health %1; reads %2; %3 connections turned away, %4 not opened")
                                .arg(healthFigures.describe(), relay ? QStringLiteral("-") : readFigures.describe())
                                .arg(flood.turnedAway())
                                .arg(flood.failedToOpen());
    // The first condition fails a run whose loop stopped early. The second is whole-number
    // arithmetic: 38 answers of 40 give 3,800 against 3,800 and pass, 37 do not.
    QVERIFY2(healthFigures.asked == kProbes && healthFigures.answered * 100 >= healthFigures.asked * 95, qPrintable(figures));
    if (!relay)
        QVERIFY2(readFigures.asked == kProbes && readFigures.answered * 100 >= readFigures.asked * 95, qPrintable(figures));
    qInfo("%s", qPrintable(figures));
}

#include "moc_connection_budget_test.cpp"
