#include "rate_limits_test.h"

#include "backend_test_client.h"
#include "security_backend.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

void RateLimitsTest::limits_data()
{
    QTest::addColumn<QString>("endpoint");   // password, signup, recover, passkey
    QTest::addColumn<bool>("sameAddress");   // every attempt names the same e-mail address
    QTest::addColumn<int>("allowed");        // attempts answered before the limit
    QTest::addColumn<QString>("errorCode");  // of the first refused attempt
    // The server of these cases: 3 attempts per address and 5 per client in a minute.
    QTest::newRow("wrong passwords for one address") << "password" << true << 3 << "over_request_rate_limit";
    QTest::newRow("passwords for many addresses from one client") << "password" << false << 5 << "over_request_rate_limit";
    QTest::newRow("sign-ups from one client") << "signup" << false << 5 << "over_request_rate_limit";
    QTest::newRow("recovery mails to one address") << "recover" << true << 1 << "over_email_send_rate_limit";
    QTest::newRow("recovery for many addresses from one client") << "recover" << false << 5 << "over_request_rate_limit";
    QTest::newRow("passkey options from one client") << "passkey" << false << 5 << "over_request_rate_limit";
    QTest::newRow("company server activation codes from one client") << "activate" << false << 5 << "too_many_attempts";
}

void RateLimitsTest::limits()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, sameAddress);
    QFETCH(int, allowed);
    QFETCH(QString, errorCode);
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(),
                           {QStringLiteral("--rate-window"), QStringLiteral("60"), QStringLiteral("--attempts-per-address"), QStringLiteral("3"),
                            QStringLiteral("--attempts-per-client"), QStringLiteral("5"), QStringLiteral("--recovery-interval"), QStringLiteral("60")},
                           error),
             qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const QString known = client.uniqueEmail(QStringLiteral("limited"));
    const QString knownId = client.createUser(known, QStringLiteral("Password-1"));
    // The relay's activation of a company server: wrong codes, then the right one once refused.
    QString company;
    QByteArray rightCode;
    if (endpoint == QLatin1String("activate")) {
        company = firstValue(client.sql(QStringLiteral("insert into companies (name) values ('Codici') returning id")));
        const QByteArray alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int i = 0; i < 16; ++i)
            rightCode += alphabet.at(int(QRandomGenerator::global()->bounded(alphabet.size())));
        client.sql(QStringLiteral("insert into server_activation_codes (company_id, code_sha256, expires_at, created_by) values"
                                  " ($1::uuid, encode(sha256(convert_to($2::text, 'UTF8')), 'hex'), now() + interval '30 minutes',"
                                  " $3::uuid)"),
                   {company, QString::fromLatin1(rightCode), knownId});
    }
    auto activate = [&](const QByteArray &code) {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(client.relayUrl() + QStringLiteral("/servers/v1/activate")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = network.post(request, "{\"code\":\"" + code + "\"}");
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finished.wait(10000);
        HttpReply answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        reply->deleteLater();
        return answer;
    };
    QStringList addresses;
    auto attempt = [&](int index) {
        if (endpoint == QLatin1String("activate"))
            return activate(index < allowed ? "WXYZ-WXYZ-WXYZ-" + QByteArray::number(2345 + index) : rightCode);
        const QString email = sameAddress ? known : client.uniqueEmail(QStringLiteral("limit%1-").arg(index));
        addresses.append(email);
        if (endpoint == QLatin1String("password"))
            return client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", "Wrong-1"}});
        if (endpoint == QLatin1String("signup"))
            return client.sendJson("POST", QStringLiteral("/auth/v1/signup"), {{"email", email}, {"password", "Password-1"}});
        if (endpoint == QLatin1String("recover"))
            return client.sendJson("POST", QStringLiteral("/auth/v1/recover"), {{"email", email}});
        return client.sendJson("POST", QStringLiteral("/auth/v1/passkeys/authentication/options"), {});
    };
    for (int i = 0; i < allowed; ++i) {
        const HttpReply reply = attempt(i);
        QVERIFY2(reply.status != 429, qPrintable(QStringLiteral("attempt %1: %2").arg(i + 1).arg(QString::fromUtf8(reply.body))));
    }
    const HttpReply refused = attempt(allowed);
    QCOMPARE(refused.status, 429);
    if (endpoint == QLatin1String("activate")) {
        // The right code, refused with the others, is still there to use.
        QCOMPARE(refused.object().value(QStringLiteral("error")).toString(), errorCode);
        QCOMPARE(firstValue(client.sql(QStringLiteral("select (used_at is null)::text from server_activation_codes where company_id = $1"),
                                       {company})),
                 QStringLiteral("true"));
        return;
    }
    QCOMPARE(refused.object().value(QStringLiteral("error_code")).toString(), errorCode);
    // The refused attempt left nothing behind: no account, no mail.
    const QString last = addresses.last();
    const int users = client.sql(QStringLiteral("select count(*)::int as n from auth.users where email = $1"), {last})[0].toObject().value(QStringLiteral("n")).toInt();
    QCOMPARE(users, last == known ? 1 : 0);
    const int mails = client.sql(QStringLiteral("select count(*)::int as n from local.outbox where to_email = $1"), {last})[0].toObject().value(QStringLiteral("n")).toInt();
    QCOMPARE(mails, endpoint == QLatin1String("recover") && sameAddress ? 1 : 0);
}

namespace {

// A password sign-in sent from the given loopback address: the status of the answer.
int signInFrom(const QString &url, const QString &source, const QString &email, const QString &password)
{
    const QUrl base(url);
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(source)))
        return -1;
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    if (!socket.waitForConnected(5000))
        return -1;
    const QByteArray body = QJsonDocument(QJsonObject{{"email", email}, {"password", password}}).toJson(QJsonDocument::Compact);
    socket.write("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                 "Content-Type: application/json\r\nContent-Length: "
                 + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray raw;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        raw += socket.readAll();
    raw += socket.readAll();
    return raw.split(' ').value(1).toInt();
}

} // namespace

void RateLimitsTest::aLockedAddressStillAdmitsItsOwner()
{
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(),
                           {QStringLiteral("--rate-window"), QStringLiteral("60"), QStringLiteral("--attempts-per-address"), QStringLiteral("3")},
                           error),
             qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("locked"));
    client.createUser(email, QStringLiteral("Password-1"));
    const QString guesser = QStringLiteral("127.0.0.2");
    const QString owner = QStringLiteral("127.0.0.3");
    for (int i = 0; i < 3; ++i)
        QCOMPARE(signInFrom(client.url(), guesser, email, QStringLiteral("Wrong-%1").arg(i)), 400);
    // The guesser is stopped, whatever it sends now; the owner, who never failed, signs in.
    QCOMPARE(signInFrom(client.url(), guesser, email, QStringLiteral("Wrong-9")), 429);
    QCOMPARE(signInFrom(client.url(), guesser, email, QStringLiteral("Password-1")), 429);
    QCOMPARE(signInFrom(client.url(), owner, email, QStringLiteral("Password-1")), 200);
    // A client that fails once while the address is locked is stopped too.
    QCOMPARE(signInFrom(client.url(), owner, email, QStringLiteral("Wrong-10")), 400);
    QCOMPARE(signInFrom(client.url(), owner, email, QStringLiteral("Password-1")), 429);
}

#include "moc_rate_limits_test.cpp"
