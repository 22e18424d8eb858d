#include "sessions_test.h"

#include "backend_test_client.h"
#include "security_backend.h"

#include <QTest>
#include <QUrlQuery>

namespace {

const QString kPassword = QStringLiteral("Password-1");

struct Account
{
    QString email;
    QString id;
};

Account newAccount(BackendTestClient &client, const QString &tag)
{
    Account account{client.uniqueEmail(tag), {}};
    account.id = client.createUser(account.email, kPassword);
    return account;
}

int userStatus(BackendTestClient &client, const QJsonObject &session)
{
    return client.send("GET", QStringLiteral("/auth/v1/user"), {}, session.value(QStringLiteral("access_token")).toString()).status;
}

HttpReply refresh(BackendTestClient &client, const QString &refreshToken)
{
    return client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{"refresh_token", refreshToken}});
}

QString sessionId(const QJsonObject &session)
{
    return jwtClaims(session.value(QStringLiteral("access_token")).toString()).value(QStringLiteral("session_id")).toString();
}

} // namespace

void SessionsTest::passwordChangeEndsTheOtherSessions()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    const Account account = newAccount(client, QStringLiteral("change"));
    const QJsonObject here = client.signIn(account.email, kPassword);
    const QJsonObject elsewhere = client.signIn(account.email, kPassword);
    QCOMPARE(client.sendJson("PUT", QStringLiteral("/auth/v1/user"), {{"password", "Password-2"}}, here.value(QStringLiteral("access_token")).toString()).status,
             200);
    QCOMPARE(userStatus(client, here), 200);
    QCOMPARE(userStatus(client, elsewhere), 403);
    QCOMPARE(refresh(client, elsewhere.value(QStringLiteral("refresh_token")).toString()).status, 400);
    QCOMPARE(refresh(client, here.value(QStringLiteral("refresh_token")).toString()).status, 200);
}

void SessionsTest::recoveryEndsEverySessionAndOtherLinks()
{
    // Two links outstanding at once: a server of its own, without the interval between recovery mails.
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {QStringLiteral("--recovery-interval"), QStringLiteral("0")}, error), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const Account account = newAccount(client, QStringLiteral("recovery"));
    const QJsonObject before = client.signIn(account.email, kPassword);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(client.sendJson("POST", QStringLiteral("/auth/v1/recover"), {{"email", account.email}}).status, 200);
    const QJsonArray links = client.sql(QStringLiteral("select link from local.outbox where to_email = $1 and kind = 'recovery' order by id"),
                                        {account.email});
    QCOMPARE(links.size(), 2);
    auto tokenOf = [](const QJsonValue &row) {
        return QUrlQuery(QUrl(row.toObject().value(QStringLiteral("link")).toString()).query()).queryItemValue(QStringLiteral("token_hash"));
    };
    const HttpReply used = client.sendJson("POST", QStringLiteral("/auth/v1/verify"), {{"type", "recovery"}, {"token_hash", tokenOf(links[1])}});
    QCOMPARE(used.status, 200);
    QCOMPARE(userStatus(client, used.object()), 200);
    QCOMPARE(userStatus(client, before), 403);
    QCOMPARE(client.sendJson("POST", QStringLiteral("/auth/v1/verify"), {{"type", "recovery"}, {"token_hash", tokenOf(links[0])}}).status, 403);
}

void SessionsTest::refreshReplay_data()
{
    QTest::addColumn<int>("rotatedSecondsAgo");
    QTest::addColumn<bool>("sessionEnds");
    QTest::newRow("concurrent refresh within the reuse interval") << 0 << false;
    QTest::newRow("replay a minute later") << 60 << true;
}

void SessionsTest::refreshReplay()
{
    QFETCH(int, rotatedSecondsAgo);
    QFETCH(bool, sessionEnds);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const Account account = newAccount(client, QStringLiteral("replay"));
    const QJsonObject first = client.signIn(account.email, kPassword);
    const QString stolen = first.value(QStringLiteral("refresh_token")).toString();
    const HttpReply rotated = refresh(client, stolen);
    QCOMPARE(rotated.status, 200);
    client.sql(QStringLiteral("update auth.refresh_tokens set updated_at = now() - make_interval(secs => $2::int) "
                              "where session_id = $1::uuid and revoked"),
               {sessionId(first), QString::number(rotatedSecondsAgo)});
    const HttpReply replay = refresh(client, stolen);
    QCOMPARE(replay.status, 400);
    QCOMPARE(replay.object().value(QStringLiteral("error_code")).toString(), QStringLiteral("refresh_token_already_used"));
    QCOMPARE(refresh(client, rotated.object().value(QStringLiteral("refresh_token")).toString()).status, sessionEnds ? 400 : 200);
    const int sessions = client.sql(QStringLiteral("select count(*)::int as n from auth.sessions where id = $1::uuid"), {sessionId(first)})[0]
                             .toObject().value(QStringLiteral("n")).toInt();
    QCOMPARE(sessions, sessionEnds ? 0 : 1);
}

void SessionsTest::lifetimes_data()
{
    QTest::addColumn<QString>("aging"); // run with $1 = the session id
    QTest::addColumn<int>("status");
    QTest::newRow("fresh session") << "select 1" << 200;
    QTest::newRow("session past its lifetime") << "update auth.sessions set created_at = now() - interval '91 days' where id = $1::uuid" << 400;
    QTest::newRow("session used within its lifetime")
        << "update auth.sessions set created_at = now() - interval '89 days' where id = $1::uuid" << 200;
    QTest::newRow("refresh token unused past its lifetime")
        << "update auth.refresh_tokens set created_at = now() - interval '31 days' where session_id = $1::uuid" << 400;
}

void SessionsTest::lifetimes()
{
    QFETCH(QString, aging);
    QFETCH(int, status);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const Account account = newAccount(client, QStringLiteral("lifetime"));
    const QJsonObject session = client.signIn(account.email, kPassword);
    client.sql(aging, {sessionId(session)});
    const HttpReply reply = refresh(client, session.value(QStringLiteral("refresh_token")).toString());
    QCOMPARE(reply.status, status);
    if (status != 200)
        QCOMPARE(reply.object().value(QStringLiteral("error_code")).toString(), QStringLiteral("session_expired"));
}

void SessionsTest::passkeyRegistrationNeedsAFreshSignIn_data()
{
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<QString>("password"); // sent with the request; empty: none
    QTest::addColumn<int>("status");
    QTest::newRow("just signed in") << false << "" << 200;
    QTest::newRow("refreshed token") << true << "" << 403;
    QTest::newRow("refreshed token with the password") << true << kPassword << 200;
    QTest::newRow("refreshed token with a wrong password") << true << "Wrong-1" << 403;
}

void SessionsTest::passkeyRegistrationNeedsAFreshSignIn()
{
    QFETCH(bool, refreshed);
    QFETCH(QString, password);
    QFETCH(int, status);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const Account account = newAccount(client, QStringLiteral("passkey"));
    QJsonObject session = client.signIn(account.email, kPassword);
    if (refreshed)
        session = refresh(client, session.value(QStringLiteral("refresh_token")).toString()).object();
    QJsonObject body;
    if (!password.isEmpty())
        body.insert(QStringLiteral("password"), password);
    const HttpReply reply = client.sendJson("POST", QStringLiteral("/auth/v1/passkeys/registration/options"), body,
                                            session.value(QStringLiteral("access_token")).toString());
    QVERIFY2(reply.status == status, reply.body.constData());
    const int challenges = client.sql(QStringLiteral("select count(*)::int as n from auth.webauthn_challenges where user_id = $1::uuid"), {account.id})[0]
                               .toObject().value(QStringLiteral("n")).toInt();
    QCOMPARE(challenges, status == 200 ? 1 : 0);
}
