#include "hostile_input_test.h"

#include "backend_test_client.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QByteArray nestedObject(int depth)
{
    return QByteArray("{\"a\":").repeated(depth) + "1" + QByteArray("}").repeated(depth);
}

// A signed-in member of a company of their own, the principal of the cases that need one.
QString memberToken(BackendTestClient &client, const QString &tag)
{
    const QString email = client.uniqueEmail(tag);
    const QString userId = client.createUser(email, QStringLiteral("Password-1"));
    const QString company =
        client.sql(QStringLiteral("insert into companies (name) values ('Hostile') returning id"))[0].toObject().value(QStringLiteral("id")).toString();
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)"), {company, userId});
    return client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
}

// Sends `head` and then a JSON string body in chunked transfer encoding, `filler` `count`
// times between its opening and its closing; answers the status (0: no answer).
int sendChunked(const QString &url, const QByteArray &head, const QByteArray &filler, int count)
{
    const QUrl base(url);
    QTcpSocket socket;
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    if (!socket.waitForConnected(10000))
        return -1;
    auto chunk = [](const QByteArray &data) { return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"; };
    socket.write(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunk("{\"p\":\""));
    const QByteArray piece = chunk(filler);
    for (int i = 0; i < count && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write(piece);
        while (socket.bytesToWrite() > 4 * 1024 * 1024 && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForBytesWritten(10000);
    }
    socket.write(chunk("\"}") + "0\r\n\r\n");
    QByteArray raw;
    QElapsedTimer timer;
    timer.start();
    while (!raw.contains("\r\n") && timer.elapsed() < 60000) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(100);
        if (socket.waitForReadyRead(100) || socket.bytesAvailable() > 0)
            raw += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState) {
            raw += socket.readAll();
            break;
        }
    }
    return raw.split(' ').value(1).toInt();
}

} // namespace

void HostileInputTest::deepJsonIsRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("principal"); // none, anon or member
    QTest::addColumn<QByteArray>("body");
    const QByteArray deep = nestedObject(60000);
    QTest::newRow("sign-up without a key") << QByteArray("POST") << "/auth/v1/signup" << "none"
                                           << "{\"email\":\"deep@example.test\",\"password\":\"Password-1\",\"data\":" + deep + "}";
    QTest::newRow("any rpc, anon") << QByteArray("POST") << "/rest/v1/rpc/app_access_bootstrap" << "anon" << deep;
    QTest::newRow("passkey sign-in verification") << QByteArray("POST") << "/auth/v1/passkeys/authentication/verify" << "anon"
                                                  << "{\"credential\":" + deep + "}";
    QTest::newRow("user update") << QByteArray("PUT") << "/auth/v1/user" << "member" << "{\"data\":" + deep + "}";
    QTest::newRow("invite function") << QByteArray("POST") << "/functions/v1/invite-company-user" << "member"
                                     << "{\"email\":\"x@example.test\",\"permissions\":" + deep + "}";
    QTest::newRow("REST insert") << QByteArray("POST") << "/rest/v1/companies" << "member" << "[" + deep + "]";
    QTest::newRow("65 levels of arrays") << QByteArray("POST") << "/rest/v1/rpc/app_access_bootstrap" << "anon"
                                         << QByteArray("[").repeated(65) + QByteArray("]").repeated(65);
}

void HostileInputTest::deepJsonIsRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, principal);
    QFETCH(QByteArray, body);
    BackendTestClient client;
    QVERIFY(client.isReady());
    QString token;
    if (principal == QLatin1String("anon"))
        token = client.anonKey();
    else if (principal == QLatin1String("member"))
        token = memberToken(client, QStringLiteral("deep"));
    const HttpReply reply = client.sendRaw(method, path.toUtf8(), body, token);
    QCOMPARE(reply.status, 400);
    QCOMPARE(client.send("GET", QStringLiteral("/auth/v1/health")).status, 200);
    QCOMPARE(client.sql(QStringLiteral("select count(*)::int as n from auth.users where email = 'deep@example.test'"))[0].toObject().value(QStringLiteral("n")).toInt(), 0);
}

void HostileInputTest::chunkedBodiesMeetTheSizeLimit_data()
{
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<int>("expected");
    // A JSON string of this many megabytes: a small one reaches the route (no such function).
    QTest::newRow("1 MB reaches the route") << 1 << 404;
    QTest::newRow("65 MB refused") << 65 << 413;
}

void HostileInputTest::chunkedBodiesMeetTheSizeLimit()
{
    QFETCH(int, megabytes);
    QFETCH(int, expected);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QByteArray head = "POST /rest/v1/rpc/no_such_function HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + client.anonKey().toUtf8()
                            + "\r\nContent-Type: application/json\r\n";
    QCOMPARE(sendChunked(client.url(), head, QByteArray(1024 * 1024, 'x'), megabytes), expected);
    QCOMPARE(client.send("GET", QStringLiteral("/auth/v1/health")).status, 200);
}

void HostileInputTest::tricklingClientsLeaveHealthAnswering()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QUrl base(client.url());
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 70; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(base.host(), static_cast<quint16>(base.port()));
        QVERIFY(socket->waitForConnected(5000));
        socket->write("GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        slow.push_back(std::move(socket));
    }
    // A byte a second keeps each of them inside any per-read time-out.
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&slow] {
        for (auto &socket : slow)
            socket->write("a");
    });
    trickle.start(1000);
    QTest::qWait(1500);

    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(client.url() + QStringLiteral("/auth/v1/health")));
    request.setTransferTimeout(3000);
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    reply->deleteLater();
}

// A TLS hello on the plain port (a client told https for this server) is answered at once, not
// left to wait out the head's ten seconds while the client waits too.
void HostileInputTest::notHttpIsAnsweredAtOnce()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QUrl base(client.url());
    QTcpSocket socket;
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    QVERIFY(socket.waitForConnected(5000));
    QElapsedTimer timer;
    timer.start();
    socket.write(QByteArray::fromHex("16030100c4010000c00303") + QByteArray(32, '\x5a'));
    QByteArray raw;
    while (!raw.contains("\r\n") && socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(9000))
        raw += socket.readAll();
    raw += socket.readAll();
    QVERIFY2(raw.startsWith("HTTP/1.1 400"), raw.constData());
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
}

void HostileInputTest::aKeptConnectionTakesWhatFollows_data()
{
    QTest::addColumn<QByteArrayList>("pieces"); // written one after the other, a moment apart
    QTest::addColumn<QByteArrayList>("answers"); // the status lines expected, in order
    const QByteArray health = "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray ok = "HTTP/1.1 200";
    // Whoever holds the connection after an answer (the worker for a moment, then the event loop)
    // must keep every byte and judge it as the loop would.
    QTest::newRow("next request at once") << QByteArrayList{health, health} << QByteArrayList{ok, ok};
    QTest::newRow("next head in two pieces")
        << QByteArrayList{health, health.left(20), health.mid(20)} << QByteArrayList{ok, ok};
    QTest::newRow("two requests in one write") << QByteArrayList{health, health + health} << QByteArrayList{ok, ok, ok};
    QTest::newRow("not a method after an answer")
        << QByteArrayList{health, QByteArray::fromHex("16030100c4")} << QByteArrayList{ok, "HTTP/1.1 400"};
}

void HostileInputTest::aKeptConnectionTakesWhatFollows()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, answers);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QUrl base(client.url());
    QTcpSocket socket;
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    QVERIFY(socket.waitForConnected(5000));
    QByteArray raw;
    auto statusLines = [&raw] {
        QByteArrayList lines;
        for (qsizetype at = raw.indexOf("HTTP/1.1 "); at >= 0; at = raw.indexOf("HTTP/1.1 ", at + 1))
            lines.append(raw.mid(at, 12));
        return lines;
    };
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < pieces.size(); ++i) {
        socket.write(pieces.at(i));
        QVERIFY(socket.waitForBytesWritten(5000));
        // The first answer is awaited, so the rest follow an answer; pieces of a head come apart.
        if (i == 0) {
            while (statusLines().isEmpty() && timer.elapsed() < 5000 && socket.waitForReadyRead(5000))
                raw += socket.readAll();
            QCOMPARE(statusLines().size(), 1);
        } else {
            QTest::qWait(20);
        }
    }
    while (statusLines().size() < answers.size() && timer.elapsed() < 10000
           && socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        raw += socket.readAll();
    raw += socket.readAll();
    QCOMPARE(statusLines(), answers);
}

void HostileInputTest::oversizedMetadataIsRefused_data()
{
    QTest::addColumn<QString>("route"); // signup or update
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("expected");
    // Past the auth API's body limit the request is refused before its body is read.
    QTest::newRow("sign-up, 20 MB") << "signup" << 20 * 1024 * 1024 << 413;
    QTest::newRow("sign-up, 17 KB") << "signup" << 17 * 1024 << 422;
    QTest::newRow("sign-up, 4 KB accepted") << "signup" << 4 * 1024 << 200;
    QTest::newRow("update, 20 MB") << "update" << 20 * 1024 * 1024 << 413;
    QTest::newRow("update, 17 KB") << "update" << 17 * 1024 << 422;
}

void HostileInputTest::oversizedMetadataIsRefused()
{
    QFETCH(QString, route);
    QFETCH(int, bytes);
    QFETCH(int, expected);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QString email = client.uniqueEmail(QStringLiteral("meta"));
    const QJsonObject data{{"note", QString(bytes, u'x')}};
    if (route == QLatin1String("signup")) {
        const HttpReply reply =
            client.sendJson("POST", QStringLiteral("/auth/v1/signup"), {{"email", email}, {"password", "Password-1"}, {"data", data}});
        QCOMPARE(reply.status, expected);
        const int users = client.sql(QStringLiteral("select count(*)::int as n from auth.users where email = $1"), {email})[0]
                              .toObject().value(QStringLiteral("n")).toInt();
        QCOMPARE(users, expected == 200 ? 1 : 0);
        return;
    }
    client.createUser(email, QStringLiteral("Password-1"));
    const QString token = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
    QCOMPARE(client.sendJson("PUT", QStringLiteral("/auth/v1/user"), {{"data", QJsonObject{{"name", "Anna"}}}}, token).status, 200);
    QCOMPARE(client.sendJson("PUT", QStringLiteral("/auth/v1/user"), {{"data", data}}, token).status, expected);
    const QJsonObject user = client.send("GET", QStringLiteral("/auth/v1/user"), {}, token).object();
    QCOMPARE(user.value(QStringLiteral("user_metadata")).toObject(), (QJsonObject{{"name", "Anna"}}));
}

// A body refused before it is read (past the auth API's bound) is answered at once; a client that
// is still sending it, slowly but steadily, for longer than any pause the server allows, must get
// every piece through and then read that answer: a reset would discard it on the client's side.
// A plain socket, as Qt's closes itself at the server's end of writing and sends no more.
void HostileInputTest::aRefusedBodyLeavesItsAnswerReadable()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QUrl base(client.url());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *held) {
        ::close(*held);
        delete held;
    });
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<quint16>(base.port()));
    QCOMPARE(::inet_pton(AF_INET, base.host().toLatin1().constData(), &server.sin_addr), 1);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server), 0);
    const timeval bound{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    auto sendAll = [fd](const QByteArray &bytes) {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    };
    constexpr int kPieces = 16;
    constexpr int kPauseMs = 250;
    const QByteArray piece(256 * 1024, 'x');
    QVERIFY(sendAll("POST /auth/v1/signup HTTP/1.1\r\nHost: " + base.host().toLatin1() + "\r\napikey: " + client.anonKey().toLatin1()
                    + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(kPieces * piece.size())
                    + "\r\n\r\n"));
    for (int i = 0; i < kPieces; ++i) {
        QTest::qSleep(kPauseMs);
        QVERIFY2(sendAll(piece), qPrintable(QStringLiteral("piece %1: %2").arg(i).arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }
    QByteArray raw;
    char chunk[4096];
    while (!raw.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        QVERIFY2(n > 0, n == 0 ? "closed before the answer" : std::strerror(errno));
        raw.append(chunk, n);
    }
    QVERIFY2(raw.startsWith("HTTP/1.1 413"), raw.left(200).constData());
}

void HostileInputTest::aRefusedRowStaysOutOfAnswerAndLog_data()
{
    QTest::addColumn<QString>("row"); // the customer's other columns, with {pin} the SIM PIN
    QTest::newRow("a value the table's check refuses")
        << R"({"company_id":"{company}","last_name":"Rossi","data_sim_pin":"{pin}","assistance_contract_annual_fee":-5})";
    QTest::newRow("a required value missing")
        << R"({"company_id":"{company}","last_name":"Rossi","data_sim_pin":"{pin}","customer_type":null})";
}

// A check or not-null violation details the whole refused row: with a data SIM's PIN in it, that
// text must reach neither the caller nor the database's log.
void HostileInputTest::aRefusedRowStaysOutOfAnswerAndLog()
{
    QFETCH(QString, row);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QString email = client.uniqueEmail(QStringLiteral("secret"));
    const QString user = client.createUser(email, QStringLiteral("Password-1"));
    const QString company = client.sql(QStringLiteral("insert into companies (name) values ('Segreti') returning id"))[0]
                                .toObject().value(QStringLiteral("id")).toString();
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)"), {company, user});
    const QString token = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
    const QString pin = QStringLiteral("PIN") + QString::number(QDateTime::currentMSecsSinceEpoch());
    const HttpReply reply = client.send("POST", QStringLiteral("/rest/v1/customers"),
                                        row.replace(QStringLiteral("{company}"), company).replace(QStringLiteral("{pin}"), pin).toUtf8(), token,
                                        {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 400);
    QVERIFY2(!reply.body.contains(pin.toUtf8()), reply.body.constData());
    // The cluster's log lies beside its socket, in the folder the connection string names.
    const QString folder = client.pgConninfo().section(QStringLiteral("host="), 1).section(u' ', 0, 0);
    QFile log(folder + QStringLiteral("/postgresql.log"));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    QVERIFY(!log.readAll().contains(pin.toUtf8()));
}

#include "moc_hostile_input_test.cpp"
