#include "sessions_test.h"

#include "backend_test_client.h"
#include "security_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace {


struct Account
{
    QString email;
    QString id;
};

Account newAccount(BackendTestClient &client, const QString &tag)
{
    Account account{client.uniqueEmail(tag), {}};
    account.id = client.createUser(account.email, kTestPassword);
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
    const QJsonObject here = client.signIn(account.email, kTestPassword);
    const QJsonObject elsewhere = client.signIn(account.email, kTestPassword);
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
    const QJsonObject before = client.signIn(account.email, kTestPassword);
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
    const QJsonObject first = client.signIn(account.email, kTestPassword);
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
    const QJsonObject session = client.signIn(account.email, kTestPassword);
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
    QTest::newRow("refreshed token with the password") << true << kTestPassword << 200;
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
    QJsonObject session = client.signIn(account.email, kTestPassword);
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

void SessionsTest::passkeyPasswordGuessesAreLimited()
{
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {QStringLiteral("--attempts-per-address"), QStringLiteral("3")}, error), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const Account account = newAccount(client, QStringLiteral("guess"));
    const QJsonObject session = refresh(client, client.signIn(account.email, kTestPassword).value(QStringLiteral("refresh_token")).toString()).object();
    const QString token = session.value(QStringLiteral("access_token")).toString();
    auto register_ = [&](const QString &password) {
        return client.sendJson("POST", QStringLiteral("/auth/v1/passkeys/registration/options"), {{"password", password}}, token).status;
    };
    for (int i = 0; i < 3; ++i)
        QCOMPARE(register_(QStringLiteral("Wrong-%1").arg(i)), 403);
    // The guesser is stopped, even with the right password now; a sign-in counts the same guesses.
    QCOMPARE(register_(QStringLiteral("Wrong-9")), 429);
    QCOMPARE(register_(kTestPassword), 429);
    QCOMPARE(client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", account.email}, {"password", "Wrong-10"}})
                 .status,
             429);
}

namespace {

// A relay POST with a bearer token: the answer's status and object.
QPair<int, QJsonObject> relayPost(BackendTestClient &client, const QString &path, const QJsonObject &body, const QString &token)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(client.relayUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    const QPair<int, QJsonObject> answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                         QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    return answer;
}

int relayGet(BackendTestClient &client, const QString &path, const QString &token)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(client.relayUrl() + path));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = network.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

} // namespace

void SessionsTest::anEndedSessionOpensNothing_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("password changed elsewhere") << "password";
    QTest::newRow("signed out everywhere") << "signout";
    QTest::newRow("account recovered") << "recovery";
}

// What an old access token opened before its session ended, it no longer opens, although the
// token itself has not expired: REST, storage, functions, a new chat session, the chat session
// it already had.
void SessionsTest::anEndedSessionOpensNothing()
{
    QFETCH(QString, ending);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const Account account = newAccount(client, QStringLiteral("ended"));
    const QString company = client.sql(QStringLiteral("insert into companies (name) values ('Sessioni') returning id"))[0]
                                .toObject().value(QStringLiteral("id")).toString();
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)"),
               {company, account.id});
    client.sql(QStringLiteral("insert into customers (company_id, last_name) values ($1, 'Rossi')"), {company});
    const QString old = client.signIn(account.email, kTestPassword).value(QStringLiteral("access_token")).toString();
    const QString other = client.signIn(account.email, kTestPassword).value(QStringLiteral("access_token")).toString();
    QCOMPARE(client.send("POST", QStringLiteral("/storage/v1/object/company-branding/%1/logo").arg(company), "png", old,
                         {{"Content-Type", "image/png"}})
                 .status,
             200);
    const auto bootstrap = relayPost(client, QStringLiteral("/morvane/bootstrap"), {{"companyId", company}, {"participants", QJsonArray()}}, old);
    QCOMPARE(bootstrap.first, 200);
    const QString chat = relayPost(client, QStringLiteral("/chat/v1/login"),
                                   {{"type", "org.matrix.login.jwt"}, {"token", bootstrap.second.value(QStringLiteral("loginToken"))}}, {})
                             .second.value(QStringLiteral("access_token")).toString();
    QVERIFY(!chat.isEmpty());

    // Each use, answered before the session ends and refused after.
    auto uses = [&] {
        return QList<int>{
            client.send("GET", QStringLiteral("/rest/v1/customers?select=id&company_id=eq.") + company, {}, old).status,
            client.send("GET", QStringLiteral("/storage/v1/object/company-branding/%1/logo").arg(company), {}, old).status,
            client.send("POST", QStringLiteral("/functions/v1/morvane-test-echo"), "{}", old, {{"Content-Type", "application/json"}}).status,
            relayPost(client, QStringLiteral("/morvane/bootstrap"), {{"companyId", company}, {"participants", QJsonArray()}}, old).first,
            relayGet(client, QStringLiteral("/chat/v1/state"), chat),
        };
    };
    QCOMPARE(uses(), (QList<int>{200, 200, 200, 200, 200}));

    if (ending == QLatin1String("password")) {
        QCOMPARE(client.sendJson("PUT", QStringLiteral("/auth/v1/user"), {{"password", "Password-2"}}, other).status, 200);
    } else if (ending == QLatin1String("signout")) {
        QCOMPARE(client.send("POST", QStringLiteral("/auth/v1/logout?scope=global"), {}, other).status, 204);
    } else {
        QCOMPARE(client.sendJson("POST", QStringLiteral("/auth/v1/recover"), {{"email", account.email}}).status, 200);
        const QString link = client.sql(QStringLiteral("select link from local.outbox where to_email = $1 and kind = 'recovery'"), {account.email})[0]
                                 .toObject().value(QStringLiteral("link")).toString();
        const QString tokenHash = QUrlQuery(QUrl(link).query()).queryItemValue(QStringLiteral("token_hash"));
        QCOMPARE(client.sendJson("POST", QStringLiteral("/auth/v1/verify"), {{"type", "recovery"}, {"token_hash", tokenHash}}).status, 200);
    }
    QCOMPARE(uses(), (QList<int>{401, 403, 401, 401, 401}));
    // A write is refused before it runs: nothing of it stays.
    QCOMPARE(client.send("POST", QStringLiteral("/rest/v1/customers"),
                         QStringLiteral(R"({"company_id":"%1","last_name":"Dopo"})").arg(company).toUtf8(), old,
                         {{"Content-Type", "application/json"}})
                 .status,
             401);
    QCOMPARE(client.sql(QStringLiteral("select count(*)::int as n from customers where company_id = $1 and last_name = 'Dopo'"), {company})[0]
                 .toObject().value(QStringLiteral("n")).toInt(),
             0);
    // What the session had registered went with it.
    QCOMPARE(client.sql(QStringLiteral("select count(*)::int as n from public.app_device_sessions where session_id = $1"),
                        {jwtClaims(old).value(QStringLiteral("session_id")).toString()})[0]
                 .toObject().value(QStringLiteral("n")).toInt(),
             0);
}

void SessionsTest::aNeverConfirmedAccountKeepsNoEarlierCredentials_data()
{
    QTest::addColumn<QString>("flow");
    QTest::newRow("the owner signs up too and opens the own link") << "owner-link";
    QTest::newRow("the owner recovers the account") << "recovery";
    QTest::newRow("the stranger's link opened after the owner's") << "stranger-link-later";
}

// A stranger signs an address up first, with a password and a name of their own; whatever way
// the mailbox's owner then takes the account, the stranger's password and name are gone.
void SessionsTest::aNeverConfirmedAccountKeepsNoEarlierCredentials()
{
    QFETCH(QString, flow);
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend; // without --auto-confirm: sign-ups wait for their link
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {QStringLiteral("--recovery-interval"), QStringLiteral("0")}, error), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("claimed"));
    auto signUp = [&](const QString &password, const QString &name) {
        return client.sendJson("POST", QStringLiteral("/auth/v1/signup"),
                               {{"email", email}, {"password", password}, {"data", QJsonObject{{"first_name", name}}}})
            .status;
    };
    auto links = [&](const QString &kind) {
        QStringList found;
        for (const QJsonValue &row : client.sql(QStringLiteral("select link from local.outbox where to_email = $1 and kind = $2 order by id"),
                                                {email, kind}))
            found.append(row.toObject().value(QStringLiteral("link")).toString());
        return found;
    };
    auto open = [&](const QString &link) {
        const QUrl url(link);
        return client.send("GET", url.path() + QLatin1Char('?') + url.query()).status;
    };
    auto signIn = [&](const QString &password) {
        return client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", password}});
    };

    QCOMPARE(signUp(QStringLiteral("Stranger-1"), QStringLiteral("Intruso")), 200);
    QString ownerPassword = QStringLiteral("Owner-1");
    QString ownerName = QStringLiteral("Anna");
    if (flow == QLatin1String("recovery")) {
        QCOMPARE(client.sendJson("POST", QStringLiteral("/auth/v1/recover"), {{"email", email}}).status, 200);
        const QString tokenHash = QUrlQuery(QUrl(links(QStringLiteral("recovery")).value(0)).query()).queryItemValue(QStringLiteral("token_hash"));
        const HttpReply verified = client.sendJson("POST", QStringLiteral("/auth/v1/verify"), {{"type", "recovery"}, {"token_hash", tokenHash}});
        QCOMPARE(verified.status, 200);
        // The recovered account holds nothing of the stranger's until its owner sets a password.
        QCOMPARE(signIn(QStringLiteral("Stranger-1")).status, 400);
        const QString token = verified.object().value(QStringLiteral("access_token")).toString();
        QCOMPARE(client.send("GET", QStringLiteral("/auth/v1/user"), {}, token).object().value(QStringLiteral("user_metadata")).toObject(),
                 QJsonObject());
        QCOMPARE(client.sendJson("PUT", QStringLiteral("/auth/v1/user"), {{"password", ownerPassword}}, token).status, 200);
        ownerName.clear();
    } else {
        QCOMPARE(signUp(ownerPassword, ownerName), 200);
        const QStringList signups = links(QStringLiteral("signup"));
        QCOMPARE(signups.size(), 2);
        QCOMPARE(open(signups[1]), 200);
        if (flow == QLatin1String("stranger-link-later"))
            QCOMPARE(open(signups[0]), 403);
    }
    QCOMPARE(signIn(QStringLiteral("Stranger-1")).status, 400);
    const HttpReply owner = signIn(ownerPassword);
    QCOMPARE(owner.status, 200);
    const QJsonObject metadata = owner.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("user_metadata")).toObject();
    QCOMPARE(metadata.value(QStringLiteral("first_name")).toString(), ownerName);
}

#include "moc_sessions_test.cpp"
