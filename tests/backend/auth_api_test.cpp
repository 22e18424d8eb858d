/*
 * Drives a running backend over HTTP and checks its sign-up, sign-in, token refresh, logout,
 * recovery and token checks by status code, JSON body and token claims. Tests that need an account
 * register one under an address from uniqueEmail, so they do not lean on each other's data or
 * order. Where a reply alone proves too little, they query the database through the client's SQL
 * call, which is also how recovery links are read from the outbox table. Functions ending in _data
 * supply rows to the test of the same name, which runs once per row.
 */
#include "auth_api_test.h"

#include "backend_test_client.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QDateTime>
#include <QUrlQuery>

#include <memory>

namespace {

// Starting password of the accounts made here. Rows that need a wrong one differ on purpose, such
// as Password-124, which is one character off.
const QString kPassword = QStringLiteral("Password-123");

// Returns the link of the newest outbox row for the address, or an empty string when nothing was
// sent to it. Ordering by id descending matters once an address has received more than one mail.
// It reads once and does not wait, so the row has to exist by the time the triggering request has
// returned.
QString outboxLink(BackendTestClient &client, const QString &email)
{
    const QJsonArray rows = client.sql(QStringLiteral("select link from local.outbox where to_email = $1 order by id desc limit 1"), {email});
    return rows.isEmpty() ? QString() : rows[0].toObject().value(QStringLiteral("link")).toString();
}

// Only the query part of the link is parsed, so this works for custom schemes as well. A link
// without the parameter, or an empty link, gives an empty string.
QString tokenHashOf(const QString &link)
{
    return QUrlQuery(QUrl(link).query()).queryItemValue(QStringLiteral("token_hash"));
}

} // namespace

// Qt Test runs this before everything else, and a failure here skips all the tests, so a missing
// backend shows up as one clear message instead of a failure in each test.
void AuthApiTest::initTestCase()
{
    QVERIFY2(BackendTestClient().isReady(), "MORVANE_BACKEND_ENV does not name a running backend");
}

void AuthApiTest::health_answersAsGoTrue()
{
    BackendTestClient client;
    const HttpReply reply = client.send("GET", QStringLiteral("/auth/v1/health"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.object().value(QStringLiteral("name")).toString(), QStringLiteral("GoTrue"));
    // Only the type is checked, so the test holds across server versions.
    QVERIFY(reply.object().value(QStringLiteral("version")).isString());
}

// Follows one account through its whole session life. The order counts: the first refresh token
// must be spent before it is replayed, and the second must stay unspent until after the logout, so
// that each refusal has exactly one cause.
void AuthApiTest::signUpSignInRefreshLogout_keepsSessionAndRevokesTokens()
{
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("flow"));
    // The object sent as "data" comes back as user_metadata, first in the user object and later in
    // the claims of the access token.
    const HttpReply signup = client.sendJson("POST", QStringLiteral("/auth/v1/signup"),
                                             {{"email", email}, {"password", kPassword},
                                              {"data", QJsonObject{{"first_name", "Anna"}, {"onboarding_self_signup", true}}}});
    QCOMPARE(signup.status, 200);
    const QJsonObject user = signup.object().value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("email")).toString(), email);
    QCOMPARE(user.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("first_name")).toString(), QStringLiteral("Anna"));

    // Sign-up has already returned a session of its own, so this sign-in opens a second one for
    // the same user.
    const QJsonObject session = client.signIn(email, kPassword);
    QCOMPARE(session.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
    QCOMPARE(session.value(QStringLiteral("expires_in")).toInt(), 3600);
    const QJsonObject claims = jwtClaims(session.value(QStringLiteral("access_token")).toString());
    QCOMPARE(claims.value(QStringLiteral("sub")).toString(), user.value(QStringLiteral("id")).toString());
    QCOMPARE(claims.value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
    QCOMPARE(claims.value(QStringLiteral("aud")).toString(), QStringLiteral("authenticated"));
    QCOMPARE(claims.value(QStringLiteral("email")).toString(), email);
    QCOMPARE(claims.value(QStringLiteral("user_metadata")).toObject().value(QStringLiteral("onboarding_self_signup")).toBool(), true);
    // The expiry is given twice, as a claim inside the token and as a field beside it. Both are
    // seconds since the epoch and must agree to the second.
    QCOMPARE(claims.value(QStringLiteral("exp")).toInteger(), session.value(QStringLiteral("expires_at")).toInteger());
    const QString sessionId = claims.value(QStringLiteral("session_id")).toString();
    QVERIFY(!sessionId.isEmpty());
    // Each sign-in gets its own session id, which is what lets a logout end one session and spare
    // another.
    QVERIFY(sessionId != jwtClaims(signup.object().value(QStringLiteral("access_token")).toString()).value(QStringLiteral("session_id")).toString());

    const QString firstRefresh = session.value(QStringLiteral("refresh_token")).toString();
    const HttpReply refreshed = client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{"refresh_token", firstRefresh}});
    QCOMPARE(refreshed.status, 200);
    const QString secondRefresh = refreshed.object().value(QStringLiteral("refresh_token")).toString();
    QVERIFY(secondRefresh != firstRefresh);
    const QString refreshedAccess = refreshed.object().value(QStringLiteral("access_token")).toString();
    // Refreshing swaps the tokens but stays in the same session, so the id must not change.
    QCOMPARE(jwtClaims(refreshedAccess).value(QStringLiteral("session_id")).toString(), sessionId);

    // A refresh token works once.
    const HttpReply reused = client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{"refresh_token", firstRefresh}});
    QCOMPARE(reused.status, 400);
    QCOMPARE(reused.object().value(QStringLiteral("error_code")).toString(), QStringLiteral("refresh_token_already_used"));

    // The replay just refused must not have ended the session: the access token from the
    // successful refresh still works.
    QCOMPARE(client.send("GET", QStringLiteral("/auth/v1/user"), {}, refreshedAccess).status, 200);
    QCOMPARE(client.send("POST", QStringLiteral("/auth/v1/logout?scope=local"), {}, refreshedAccess).status, 204);

    const HttpReply afterLogout = client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{"refresh_token", secondRefresh}});
    // This refresh token was never used, so the expected code is refresh_token_not_found and not
    // refresh_token_already_used: the logout removed it.
    QCOMPARE(afterLogout.status, 400);
    QCOMPARE(afterLogout.object().value(QStringLiteral("error_code")).toString(), QStringLiteral("refresh_token_not_found"));
    const HttpReply userAfterLogout = client.send("GET", QStringLiteral("/auth/v1/user"), {}, refreshedAccess);
    // The access token was issued moments ago for 3600 seconds and has not expired. The refusal
    // therefore shows that the server looks up the session as well as checking the token.
    QCOMPARE(userAfterLogout.status, 403);
    QCOMPARE(userAfterLogout.object().value(QStringLiteral("error_code")).toString(), QStringLiteral("session_not_found"));
}

// Each row names the logout scope and which of two sessions of one user can still be refreshed
// afterwards. The own session is the one whose access token makes the logout call.
void AuthApiTest::logoutScopes_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<bool>("ownSessionSurvives");
    QTest::addColumn<bool>("otherSessionSurvives");
    QTest::newRow("local ends only this session") << "local" << false << true;
    QTest::newRow("global ends every session") << "global" << false << false;
    QTest::newRow("others keeps only this session") << "others" << true << false;
}

void AuthApiTest::logoutScopes()
{
    QFETCH(QString, scope);
    QFETCH(bool, ownSessionSurvives);
    QFETCH(bool, otherSessionSurvives);
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("scope"));
    QVERIFY(!client.createUser(email, kPassword).isEmpty());
    const QJsonObject own = client.signIn(email, kPassword);
    const QJsonObject other = client.signIn(email, kPassword);
    QCOMPARE(client.send("POST", QStringLiteral("/auth/v1/logout?scope=") + scope, {}, own.value(QStringLiteral("access_token")).toString()).status, 204);
    // Tests survival by spending the session's refresh token, so it can be asked only once per
    // session: a second call would get 400 even for a live session.
    auto survives = [&client](const QJsonObject &session) {
        return client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                               {{"refresh_token", session.value(QStringLiteral("refresh_token"))}})
                   .status
               == 200;
    };
    QCOMPARE(survives(own), ownSessionSurvives);
    QCOMPARE(survives(other), otherSessionSurvives);
}

// Sends a refresh and a global logout of the same session together, over and over. If the refresh
// wins, the logout must still remove the session it renewed; if the logout wins, the refresh must
// be turned down and must not bring the session back.
void AuthApiTest::refreshRacingLogout_neverFails()
{
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("race"));
    const QString userId = client.createUser(email, kPassword);
    QVERIFY(!userId.isEmpty());
    // Used directly because the client's send returns a finished reply, which would put the two
    // requests one after the other. It is declared before the replies, so it outlives them.
    QNetworkAccessManager network;
    auto request = [&](const QString &path, const QString &token) {
        QNetworkRequest r(QUrl(client.url() + path));
        r.setRawHeader("apikey", client.anonKey().toUtf8());
        r.setRawHeader("Content-Type", "application/json");
        if (!token.isEmpty())
            r.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        return r;
    };
    // Both on the wire at once, on separate connections: each round is a chance for the two to cross.
    for (int round = 0; round < 30; ++round) {
        // A new sign-in is needed in every round, since the global logout of the round before
        // ended all sessions of the user.
        const QJsonObject session = client.signIn(email, kPassword);
        const QByteArray refreshBody = QJsonDocument(QJsonObject{{"refresh_token", session.value(QStringLiteral("refresh_token"))}})
                                           .toJson(QJsonDocument::Compact);
        // The caller owns a QNetworkReply. The smart pointers free both at the end of the round,
        // and also when a failed check returns early from the test.
        std::unique_ptr<QNetworkReply> refresh(
            network.post(request(QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {}), refreshBody));
        std::unique_ptr<QNetworkReply> logout(network.post(
            request(QStringLiteral("/auth/v1/logout?scope=global"), session.value(QStringLiteral("access_token")).toString()),
            QByteArray()));
        // The wait runs the event loop, without which neither request would make progress. It ends
        // when both are finished or after 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isFinished() && logout->isFinished(), 60000);
        // If no HTTP response arrived, the attribute is unset and toInt gives 0, which fails the
        // checks below.
        const int refreshStatus = refresh->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QCOMPARE(logout->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
        // Before or after the sign-out: a new session or a refused token, never a server failure.
        QVERIFY2(refreshStatus == 200 || refreshStatus == 400, qPrintable(QString::number(refreshStatus)));
        // Whatever the order, nothing of the session is left to refresh.
        QCOMPARE(client.sql(QStringLiteral("select 1 from auth.sessions where user_id = $1::uuid"), {userId}).size(), 0);
    }
}

// The errorCode column is empty for the rows that expect 200, because the test returns before
// reading it. Wrong password and unknown e-mail expect the same answer, so a caller cannot tell
// which addresses have accounts.
void AuthApiTest::passwordGrant_data()
{
    QTest::addColumn<bool>("upperCaseEmail");
    QTest::addColumn<bool>("knownEmail");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorCode");
    QTest::newRow("right password") << false << true << kPassword << 200 << "";
    QTest::newRow("e-mail in other case") << true << true << kPassword << 200 << "";
    QTest::newRow("wrong password") << false << true << "Password-124" << 400 << "invalid_credentials";
    QTest::newRow("unknown e-mail") << false << false << kPassword << 400 << "invalid_credentials";
    QTest::newRow("empty password") << false << true << "" << 400 << "validation_failed";
}

void AuthApiTest::passwordGrant()
{
    QFETCH(bool, upperCaseEmail);
    QFETCH(bool, knownEmail);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, errorCode);
    BackendTestClient client;
    QString email = client.uniqueEmail(QStringLiteral("grant"));
    // For the unknown e-mail row the account is simply not created, so the address is well formed
    // but matches no user.
    if (knownEmail)
        QVERIFY(!client.createUser(email, kPassword).isEmpty());
    // Must come after the account is created: the account is stored under the original spelling
    // and only the sign-in uses capitals.
    if (upperCaseEmail)
        email = email.toUpper();
    const HttpReply reply = client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", password}});
    QCOMPARE(reply.status, status);
    if (status == 200) {
        QVERIFY(!reply.object().value(QStringLiteral("access_token")).toString().isEmpty());
        return;
    }
    const QJsonObject body = reply.object();
    QCOMPARE(body.value(QStringLiteral("code")).toInt(), 400);
    QCOMPARE(body.value(QStringLiteral("error_code")).toString(), errorCode);
    QCOMPARE(body.value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));
    // The error is carried in two styles within one body, error with error_description and
    // error_code with msg. The two texts must be the same, so clients reading either style see one
    // message.
    QCOMPARE(body.value(QStringLiteral("error_description")).toString(), body.value(QStringLiteral("msg")).toString());
    if (errorCode == QLatin1String("invalid_credentials"))
        QCOMPARE(body.value(QStringLiteral("msg")).toString(), QStringLiteral("Invalid login credentials"));
}

// Two values in the email column are markers that the test replaces: "taken" becomes the address
// of an existing account, and an empty string becomes a fresh valid address, so that only the
// password can be at fault.
void AuthApiTest::signUpRefusals_data()
{
    QTest::addColumn<QString>("email");     // "taken": an existing account's e-mail in capitals
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorCode");
    QTest::newRow("taken e-mail") << "taken" << kPassword << 422 << "user_already_exists";
    QTest::newRow("short password") << "" << "12345" << 422 << "weak_password";
    QTest::newRow("not an e-mail") << "not-an-email" << kPassword << 400 << "validation_failed";
    // A hex escape in C++ runs on for as long as hex digits follow. The @ ends it here and in the
    // next row; a letter from a to f in its place would become part of the character code.
    QTest::newRow("control character") << "bell\x07@sicura.test" << kPassword << 400 << "validation_failed";
    QTest::newRow("delete character") << "del\x7f@sicura.test" << kPassword << 400 << "validation_failed";
}

void AuthApiTest::signUpRefusals()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, errorCode);
    BackendTestClient client;
    if (email == QLatin1String("taken")) {
        email = client.uniqueEmail(QStringLiteral("taken"));
        QVERIFY(!client.createUser(email, kPassword).isEmpty());
        // The account exists in its original spelling, so the refusal also proves that duplicates
        // are found regardless of case.
        email = email.toUpper();
    } else if (email.isEmpty()) {
        email = client.uniqueEmail(QStringLiteral("weak"));
    }
    const HttpReply reply = client.sendJson("POST", QStringLiteral("/auth/v1/signup"), {{"email", email}, {"password", password}});
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.object().value(QStringLiteral("error_code")).toString(), errorCode);
    QCOMPARE(reply.object().value(QStringLiteral("code")).toInt(), status);
    // A refusal must leave no trace in the table. Lowering both sides finds the account whichever
    // spelling was stored: the taken address must count 1, the account made beforehand, and every
    // other row 0.
    const QJsonArray count = client.sql(QStringLiteral("select count(*) as n from auth.users where lower(email) = lower($1)"), {email});
    QCOMPARE(count[0].toObject().value(QStringLiteral("n")).toInt(), errorCode == QLatin1String("user_already_exists") ? 1 : 0);
}

void AuthApiTest::updateUser_changesPasswordAndMergesMetadata()
{
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("update"));
    const HttpReply signup = client.sendJson("POST", QStringLiteral("/auth/v1/signup"),
                                             {{"email", email}, {"password", kPassword}, {"data", QJsonObject{{"keep", 1}, {"drop", 2}}}});
    const QString access = signup.object().value(QStringLiteral("access_token")).toString();

    // Setting the current password again is refused. The access token stays valid after that, and
    // the next request relies on it.
    const HttpReply same = client.sendJson("PUT", QStringLiteral("/auth/v1/user"), {{"password", kPassword}}, access);
    QCOMPARE(same.status, 422);
    QCOMPARE(same.object().value(QStringLiteral("error_code")).toString(), QStringLiteral("same_password"));

    const HttpReply updated = client.sendJson("PUT", QStringLiteral("/auth/v1/user"),
                                              {{"password", "Password-456"}, {"data", QJsonObject{{"drop", QJsonValue::Null}, {"added", "x"}}}}, access);
    QCOMPARE(updated.status, 200);
    const QJsonObject metadata = updated.object().value(QStringLiteral("user_metadata")).toObject();
    // Metadata is merged key by key and a null deletes its key: keep 1 and drop 2, updated with
    // drop null and added x, leave keep 1 and added x. The extra parentheses stop the macro from
    // splitting the braced list at its commas.
    QCOMPARE(metadata, (QJsonObject{{"keep", 1}, {"added", "x"}}));

    QCOMPARE(client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", kPassword}}).status, 400);
    QCOMPARE(client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", email}, {"password", "Password-456"}}).status, 200);
    // The metadata reaches the next access token.
    const QJsonObject session = client.signIn(email, QStringLiteral("Password-456"));
    QCOMPARE(jwtClaims(session.value(QStringLiteral("access_token")).toString()).value(QStringLiteral("user_metadata")).toObject(), metadata);
}

// Walks the recovery path: request, link from the outbox, verification, new password. Then it
// replays the same link, which must fail because the first verification spent it.
void AuthApiTest::recovery_linkInOutboxGivesOneSession()
{
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("recover"));
    const QString userId = client.createUser(email, kPassword);
    QCOMPARE(client.sendJson("POST", QStringLiteral("/auth/v1/recover"), {{"email", email}}).status, 200);
    const QString link = outboxLink(client, email);
    QVERIFY2(link.startsWith(QStringLiteral("morvane://auth/recovery?token_hash=")), qPrintable(link));
    QVERIFY(link.endsWith(QStringLiteral("&type=recovery")));

    // Kept in a variable so that the replay further down sends exactly the same body.
    const QJsonObject body{{"type", "recovery"}, {"token_hash", tokenHashOf(link)}};
    const HttpReply verified = client.sendJson("POST", QStringLiteral("/auth/v1/verify"), body);
    QCOMPARE(verified.status, 200);
    QCOMPARE(verified.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), userId);
    const QString access = verified.object().value(QStringLiteral("access_token")).toString();
    // The session gained from the link is enough to set a new password; the old one is not asked
    // for.
    QCOMPARE(client.sendJson("PUT", QStringLiteral("/auth/v1/user"), {{"password", "Recovered-1"}}, access).status, 200);
    QCOMPARE(client.signIn(email, QStringLiteral("Recovered-1")).value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), userId);

    const HttpReply again = client.sendJson("POST", QStringLiteral("/auth/v1/verify"), body);
    QCOMPARE(again.status, 403);
    QCOMPARE(again.object().value(QStringLiteral("error_code")).toString(), QStringLiteral("otp_expired"));
    // The database keeps only a hash of the link's token.
    QCOMPARE(client.sql(QStringLiteral("select 1 from auth.one_time_tokens where token_hash = $1"), {tokenHashOf(link)}).size(), 0);
}

void AuthApiTest::recovery_unknownEmailLooksTheSameAndSendsNothing()
{
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("nobody"));
    const HttpReply reply = client.sendJson("POST", QStringLiteral("/auth/v1/recover"), {{"email", email}});
    QCOMPARE(reply.status, 200);
    // The body must be an empty object, since any hint in it would reveal whether the address has
    // an account. The empty outbox is then the only sign that nothing was done.
    QCOMPARE(reply.object(), QJsonObject());
    QVERIFY(outboxLink(client, email).isEmpty());
}

void AuthApiTest::pkce_codeNeedsTheMatchingVerifierOnce()
{
    BackendTestClient client;
    // Not const, because the lambda below captures it by reference: assigning a new address later
    // makes the second call work on the second account.
    QString email = client.uniqueEmail(QStringLiteral("pkce"));
    QString userId = client.createUser(email, kPassword);
    const QByteArray verifier = "a-verifier-of-enough-length-0123456789-abcdefghij";
    // The challenge is the SHA-256 of the verifier in URL-safe base64 without padding, so 32 bytes
    // become 43 characters. The server gets only this at first and can check the verifier when the
    // code is exchanged.
    const QString challenge = QString::fromLatin1(
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));

    // Requests a recovery mail bound to the challenge, opens its link as a browser would, and
    // returns the status and redirect target. The redirect must come back unfollowed, as the code
    // is read from its location. The target is percent-encoded, turning :// into %3A%2F%2F, so
    // that it stays a single query value.
    auto codeFromLink = [&](const QString &redirect) {
        client.sendJson("POST", QStringLiteral("/auth/v1/recover"), {{"email", email}, {"code_challenge", challenge}, {"code_challenge_method", "s256"}});
        const QString hash = tokenHashOf(outboxLink(client, email));
        const HttpReply followed = client.send("GET", QStringLiteral("/auth/v1/verify?type=recovery&token_hash=") + hash
                                                          + QStringLiteral("&redirect_to=") + QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
        const QUrl location(QString::fromUtf8(followed.headers.value("location")));
        return qMakePair(followed.status, location);
    };

    const auto [status, location] = codeFromLink(QStringLiteral("morvane://auth/callback"));
    QCOMPARE(status, 303);
    QCOMPARE(location.scheme(), QStringLiteral("morvane"));
    const QString code = QUrlQuery(location.query()).queryItemValue(QStringLiteral("code"));
    QVERIFY(!code.isEmpty());

    const HttpReply wrong = client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"), {{"auth_code", code}, {"code_verifier", "wrong-verifier"}});
    QCOMPARE(wrong.status, 400);
    QCOMPARE(wrong.object().value(QStringLiteral("error_code")).toString(), QStringLiteral("bad_code_verifier"));
    // A failed exchange uses the code up.
    const HttpReply retried = client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                                              {{"auth_code", code}, {"code_verifier", QString::fromLatin1(verifier)}});
    // The verifier is the right one this time, so the 404 can only come from the code being gone.
    QCOMPARE(retried.status, 404);

    // One recovery mail per address and minute: the second link goes to another account.
    email = client.uniqueEmail(QStringLiteral("pkce"));
    userId = client.createUser(email, kPassword);
    const auto [status2, location2] = codeFromLink(QStringLiteral("https://elsewhere.example/steal"));
    QCOMPARE(status2, 303);
    QCOMPARE(location2.scheme(), QStringLiteral("morvane"));   // outside targets are not followed
    const HttpReply exchanged = client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                                                {{"auth_code", QUrlQuery(location2.query()).queryItemValue(QStringLiteral("code"))},
                                                 {"code_verifier", QString::fromLatin1(verifier)}});
    QCOMPARE(exchanged.status, 200);
    // The subject must be the second account, which ties the code to the user whose link was
    // opened.
    QCOMPARE(jwtClaims(exchanged.object().value(QStringLiteral("access_token")).toString()).value(QStringLiteral("sub")).toString(), userId);
}

// Each kind selects how the test builds its token, while code and message are the exact error
// expected from the REST API. Forged or malformed tokens share one answer, and expiry has its own
// code.
void AuthApiTest::badTokens_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("signature of another key") << "tampered" << "PGRST301" << "JWSError JWSInvalidSignature";
    QTest::newRow("alg none") << "none" << "PGRST301" << "JWSError JWSInvalidSignature";
    QTest::newRow("not a JWT") << "garbage" << "PGRST301" << "JWSError JWSInvalidSignature";
    QTest::newRow("expired") << "expired" << "PGRST303" << "JWT expired";
    QTest::newRow("expired after it was accepted") << "lapsing" << "PGRST303" << "JWT expired";
    QTest::newRow("role outside the API roles") << "postgres" << "PGRST301" << "JWT role is not allowed";
}

void AuthApiTest::badTokens()
{
    QFETCH(QString, kind);
    QFETCH(QString, code);
    QFETCH(QString, message);
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("jwt"));
    const QString userId = client.createUser(email, kPassword);
    const QString good = client.signIn(email, kPassword).value(QStringLiteral("access_token")).toString();
    // Has the backend sign any claims with its own key, using the service key for access. Such
    // tokens have a valid signature, so a refusal must be due to their claims. The underscore is
    // there because signed is a keyword. A reply without a token gives an empty string, which is
    // caught before use.
    auto signed_ = [&client](const QJsonObject &claims) {
        return client.send("POST", QStringLiteral("/admin/v1/jwt"), QJsonDocument(QJsonObject{{"claims", claims}}).toJson(), client.serviceKey())
            .object()
            .value(QStringLiteral("token"))
            .toString();
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QString token;
    if (kind == QLatin1String("tampered")) {
        // Keeps everything up to and including the last dot, replaces the first four characters of
        // the signature with AAAA and appends the rest. Header, claims and length stay as they
        // were, so only the signature can be at fault.
        token = good.left(good.lastIndexOf(u'.') + 1) + QStringLiteral("AAAA") + good.mid(good.lastIndexOf(u'.') + 5);
    } else if (kind == QLatin1String("none")) {
        const QStringList parts = good.split(u'.');
        // Puts a header naming no algorithm before the claims of the good token and ends with a
        // dot, which leaves the signature empty. A server that believed the header would accept
        // it.
        token = QString::fromLatin1(QByteArray(R"({"alg":"none","typ":"JWT"})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                + u'.' + parts[1] + u'.';
    } else if (kind == QLatin1String("garbage")) {
        token = QStringLiteral("not.a-jwt");
    } else if (kind == QLatin1String("expired")) {
        token = signed_({{"sub", userId}, {"role", "authenticated"}, {"exp", now - 10}});
    } else if (kind == QLatin1String("lapsing")) {
        // Accepted once (the server keeps tokens it verified), then refused once its time is up.
        token = signed_({{"sub", userId}, {"role", "service_role"}, {"exp", now + 2}});
        // The token has to be accepted before its two seconds are up, otherwise this would only
        // repeat the expired case.
        QCOMPARE(client.send("GET", QStringLiteral("/rest/v1/companies?select=id"), {}, token).status, 200);
        // The macro evaluates its expression again on each try, so a new request goes out until
        // one gets 401 or 10 seconds pass.
        QTRY_COMPARE_WITH_TIMEOUT(client.send("GET", QStringLiteral("/rest/v1/companies?select=id"), {}, token).status, 401, 10000);
    } else {
        // Properly signed and good for another 600 seconds, so the role is the only ground for
        // refusal.
        token = signed_({{"sub", userId}, {"role", "postgres"}, {"exp", now + 600}});
    }
    QVERIFY(!token.isEmpty());
    const HttpReply rest = client.send("GET", QStringLiteral("/rest/v1/companies?select=id"), {}, token);
    QCOMPARE(rest.status, 401);
    // The whole object is compared, so details and hint must be present as null; leaving them out
    // would not match.
    QCOMPARE(rest.object(), (QJsonObject{{"code", code}, {"message", message}, {"details", QJsonValue::Null}, {"hint", QJsonValue::Null}}));
    // The same token opens neither storage nor functions nor the auth user.
    QCOMPARE(client.send("GET", QStringLiteral("/storage/v1/bucket"), {}, token).status, 403);
    // The refusal status depends on the API: functions answer 401 like REST, while storage and the
    // auth user answer 403.
    QCOMPARE(client.send("POST", QStringLiteral("/functions/v1/morvane-test-echo"), "{}", token).status, 401);
    QCOMPARE(client.send("GET", QStringLiteral("/auth/v1/user"), {}, token).status, 403);
}

#include "moc_auth_api_test.cpp"
