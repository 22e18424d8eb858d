#include "connection_share_test.h"

#include "backend_test_client.h"
#include "security_support.h"
#include "security_backend.h"

#include <QTest>
#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

#ifdef MORVANE_INSTRUMENTED
// Limit in milliseconds for the median answer. An instrumented build gets ten times as long as a
// plain one.
constexpr qint64 kQuickMs = 1000;
#else
constexpr qint64 kQuickMs = 100;
#endif

// Connections from 127.0.0.1 that each send the start of a request head and nothing more: the
// server holds each until its head's deadline.
class Flood final
{
public:
    // The sockets do not block, so the loop starts all connections without waiting for any of
    // them; the test gives them time to come up afterwards.
    Flood(const QString &url, int count)
    {
        const QUrl base(url);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<quint16>(base.port()));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // Stops at the first socket the system refuses; opened() is then below count, which
            // the test checks.
            if (fd < 0)
                break;
            ::connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote);
            m_fds.push_back(fd);
        }
    }
    ~Flood()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    // A copy would close the same descriptors a second time.
    Flood(const Flood &) = delete;
    Flood &operator=(const Flood &) = delete;

    // Counts sockets made, not connections the server has accepted.
    int opened() const { return int(m_fds.size()); }
    // A header line on every connection that is up by now.
    void trickle()
    {
        // No blank line follows, so the request head is never complete however often this is sent.
        // Connections not yet up simply fail to send and are passed over.
        static const char line[] = "GET /health HTTP/1.1\r\nX-Slow: a\r\n";
        for (int fd : m_fds)
            ::send(fd, line, sizeof line - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

private:
    std::vector<int> m_fds;
};

} // namespace

void ConnectionShareTest::oneAddressCannotShutOutAnother_data()
{
    QTest::addColumn<bool>("relay");
    QTest::addColumn<int>("connections"); // past each server's cap of 8,192 and 4,096
    // The flood alone is larger than the server's whole cap: 8,300 against 8,192 here, 4,200
    // against 4,096 for the relay.
    QTest::newRow("API") << false << 8300;
    QTest::newRow("relay") << true << 4200;
}

void ConnectionShareTest::oneAddressCannotShutOutAnother()
{
    QFETCH(bool, relay);
    QFETCH(int, connections);
    rlimit files{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
    // One descriptor per connection and 512 to spare: the API row needs a hard limit of 8,812,
    // otherwise it is skipped.
    if (files.rlim_max < rlim_t(connections + 512))
        QSKIP(qPrintable(QStringLiteral("the system allows %1 open files").arg(files.rlim_max)));
    files.rlim_cur = files.rlim_max;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &files) == 0);

    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {}, error), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const LoadOwner other = ownerOfNewCompany(client, QStringLiteral("share"));
    const QString url = relay ? client.relayUrl() : client.url();

    Flood flood(url, connections);
    // With fewer sockets than the cap, a good result would say nothing about one address's share.
    QCOMPARE(flood.opened(), connections);
    // Time for the connections begun above to come up before the first bytes are sent on them.
    QTest::qWait(500);
    flood.trickle();
    QList<Timed> health, reads;
    // Ten rounds, with a trickle after each, so that the flood is still sending while the next
    // requests are timed.
    for (int i = 0; i < 10; ++i) {
        health.append(timedGetFrom(url, relay ? QStringLiteral("/health") : QStringLiteral("/auth/v1/health"), "127.0.0.2", {}, {}));
        if (!relay)
            reads.append(timedGetFrom(url, QStringLiteral("/rest/v1/companies?select=id"), "127.0.0.2", other.token,
                                      client.anonKey()));
        flood.trickle();
        QTest::qWait(100);
    }
    const ReadFigures healthFigures = figuresOf(health);
    // Every request must be answered, but speed is judged by the median, so a single slow answer
    // does not fail the test.
    QVERIFY2(healthFigures.answered == healthFigures.asked && healthFigures.median < kQuickMs, qPrintable(healthFigures.describe()));
    if (!relay) {
        const ReadFigures readFigures = figuresOf(reads);
        QVERIFY2(readFigures.answered == readFigures.asked && readFigures.median < kQuickMs, qPrintable(readFigures.describe()));
    }
}

#include "moc_connection_share_test.cpp"
