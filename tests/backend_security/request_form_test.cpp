#include "request_form_test.h"

#include "backend_test_client.h"

#include <QJsonObject>
#include <QTest>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What a request's body holds in the framing cases: a whole request of its own, which must never run.
const QByteArray kHiddenRequest = "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Sends `bytes` on a connection of its own, ends its sending side, and reads until the server
// closes (or 10 s pass): everything the server answered.
QByteArray exchange(const QString &url, const QByteArray &bytes)
{
    const QUrl base(url);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<quint16>(base.port()));
    inet_pton(AF_INET, base.host().toLatin1().constData(), &server.sin_addr);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0
        && ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size()) {
        ::shutdown(fd, SHUT_WR);
        char chunk[4096];
        pollfd readable{fd, POLLIN, 0};
        while (::poll(&readable, 1, 10000) > 0) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            answer.append(chunk, int(n));
        }
    }
    ::close(fd);
    return answer;
}

// The account's token from a fresh sign-in.
QString freshToken(BackendTestClient &client, const QString &email)
{
    return client.signIn(email, kTestPassword, SignInDevice::None).value(QStringLiteral("access_token")).toString();
}

} // namespace

void RequestFormTest::closingAnswersSayTheyClose_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("expected");
    const QByteArray post = "POST /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray size = QByteArray::number(kHiddenRequest.size());
    // A length that is no plain number within the body limit: strtoull's reading of "-1" or of a
    // number past 2^64 wraps the request's end to before its head, and its body runs as a request.
    const QList<QPair<const char *, QByteArray>> lengths{
        {"length -1", "Content-Length: -1"},
        {"length 2^64 - 1", "Content-Length: 18446744073709551615"},
        {"length 2^64 - 2", "Content-Length: 18446744073709551614"},
        {"signed length", "Content-Length: +" + size},
        {"hexadecimal length", "Content-Length: 0x" + QByteArray::number(kHiddenRequest.size(), 16)},
        {"a list of lengths", "Content-Length: " + size + ", " + size},
        {"two lengths that differ", "Content-Length: 0\r\nContent-Length: " + size},
    };
    for (const auto &[name, header] : lengths)
        QTest::newRow(name) << post + header + "\r\n\r\n" + kHiddenRequest << 400;
    // Heads that two readers would read apart: refused, and the connection ends with the refusal.
    QTest::newRow("two Host lines") << "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: esempio.it\r\n\r\n" + kHiddenRequest
                                    << 400;
    QTest::newRow("two Host lines, one empty") << QByteArray("GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nhost:\r\n\r\n") << 400;
    QTest::newRow("a head ending in CR LF LF") << "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\n" + kHiddenRequest << 400;
    QTest::newRow("a header line ending in LF")
        << "GET /auth/v1/health HTTP/1.1\r\nHost: 127.0.0.1\nX-Prova: 1\r\n\r\n" + kHiddenRequest << 400;
    QTest::newRow("past every body limit") << post + "Content-Length: 999999999999\r\n\r\n" + kHiddenRequest << 413;
    // Answers after which the server ends the connection, the body being left unread or its end unknown.
    QTest::newRow("chunked body") << post + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + kHiddenRequest << 404;
    QTest::newRow("body no route reads") << post + "Content-Length: " + size + "\r\n\r\n" + kHiddenRequest << 404;
    QTest::newRow("body refused before it is read")
        << "POST /rest/v1/companies HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + size
               + "\r\n\r\n" + kHiddenRequest
        << 401;
}

void RequestFormTest::closingAnswersSayTheyClose()
{
    QFETCH(QByteArray, request);
    QFETCH(int, expected);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QByteArray answer = exchange(client.url(), request);
    // One answer, and the connection ends with it: the body never ran as the health request.
    QCOMPARE(answer.count("HTTP/1.1 "), 1);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(expected) + ' '), answer.constData());
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n") + 2).toLower();
    QVERIFY2(head.contains("\r\nconnection: close\r\n"), head.constData());
    QVERIFY2(!head.contains("keep-alive"), head.constData());
}

void RequestFormTest::aSignatureHasOneSpelling_data()
{
    QTest::addColumn<int>("spareBits"); // of the signature's last character (32 bytes leave 2)
    QTest::addColumn<int>("expected");
    QTest::newRow("as issued") << 0 << 200;
    QTest::newRow("spare bits 01") << 1 << 401;
    QTest::newRow("spare bits 10") << 2 << 401;
    QTest::newRow("spare bits 11") << 3 << 401;
}

void RequestFormTest::aSignatureHasOneSpelling()
{
    QFETCH(int, spareBits);
    QFETCH(int, expected);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QString email = client.uniqueEmail(QStringLiteral("spelling"));
    client.createUser(email, kTestPassword);
    QString token = freshToken(client, email);
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    const qsizetype value = alphabet.indexOf(token.back());
    QVERIFY(value >= 0 && (value & 3) == 0);
    token.back() = alphabet.at((value & ~3) | spareBits);
    QCOMPARE(client.send("GET", QStringLiteral("/rest/v1/companies?select=id"), {}, token).status, expected);
    QCOMPARE(client.send("GET", QStringLiteral("/auth/v1/user"), {}, token).status, expected == 200 ? 200 : 403);
}

void RequestFormTest::metadataLeavesTokensUsable_data()
{
    QTest::addColumn<QString>("how"); // signup, update, or stored (written past the API, as before its bound)
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<int>("expected");
    const QJsonObject letters{{"note", QString(16000, u'x')}};
    // Stored as six characters each ("\u0001"), in the database's text and in the token alike.
    const QJsonObject controls{{"note", QString(2600, QChar(1))}};
    QTest::newRow("sign-up, 16,000 letters") << "signup" << letters << 422;
    QTest::newRow("update, 16,000 letters") << "update" << letters << 422;
    QTest::newRow("update, 2,600 control characters") << "update" << controls << 422;
    QTest::newRow("update, 5,000 letters") << "update" << QJsonObject{{"note", QString(5000, u'x')}} << 200;
    QTest::newRow("stored before the bound, 16,000 letters") << "stored" << letters << 200;
}

// Whatever metadata an account holds, a fresh sign-in gives a token every route reads, among them
// the update that shrinks the metadata again.
void RequestFormTest::metadataLeavesTokensUsable()
{
    QFETCH(QString, how);
    QFETCH(QJsonObject, data);
    QFETCH(int, expected);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QString email = client.uniqueEmail(QStringLiteral("metatoken"));
    if (how == QLatin1String("signup")) {
        const HttpReply reply =
            client.sendJson("POST", QStringLiteral("/auth/v1/signup"), {{"email", email}, {"password", kTestPassword}, {"data", data}});
        QCOMPARE(reply.status, expected);
        if (expected != 200)
            return;
    } else {
        const QString user = client.createUser(email, kTestPassword);
        if (how == QLatin1String("update")) {
            QCOMPARE(client.sendJson("PUT", QStringLiteral("/auth/v1/user"), {{"data", data}}, freshToken(client, email)).status, expected);
        } else {
            client.sql(QStringLiteral("update auth.users set raw_user_meta_data = $2::jsonb where id = $1"),
                       {user, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))});
        }
    }
    const QString token = freshToken(client, email);
    QCOMPARE(client.send("GET", QStringLiteral("/rest/v1/companies?select=id"), {}, token).status, 200);
    const HttpReply user = client.send("GET", QStringLiteral("/auth/v1/user"), {}, token);
    QCOMPARE(user.status, 200);
    QCOMPARE(user.object().value(QStringLiteral("user_metadata")).toObject().contains(QStringLiteral("note")), expected == 200);
    QCOMPARE(client.sendJson("PUT", QStringLiteral("/auth/v1/user"), {{"data", QJsonObject{{"note", QJsonValue::Null}}}}, token).status,
             200);
}

#include "moc_request_form_test.cpp"
