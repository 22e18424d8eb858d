#include "rate_limits_test.h"

#include "backend_test_client.h"
#include "security_backend.h"

#include <QTest>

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
    client.createUser(known, QStringLiteral("Password-1"));
    QStringList addresses;
    auto attempt = [&](int index) {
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
    QCOMPARE(refused.object().value(QStringLiteral("error_code")).toString(), errorCode);
    // The refused attempt left nothing behind: no account, no mail.
    const QString last = addresses.last();
    const int users = client.sql(QStringLiteral("select count(*)::int as n from auth.users where email = $1"), {last})[0].toObject().value(QStringLiteral("n")).toInt();
    QCOMPARE(users, last == known ? 1 : 0);
    const int mails = client.sql(QStringLiteral("select count(*)::int as n from local.outbox where to_email = $1"), {last})[0].toObject().value(QStringLiteral("n")).toInt();
    QCOMPARE(mails, endpoint == QLatin1String("recover") && sameAddress ? 1 : 0);
}
