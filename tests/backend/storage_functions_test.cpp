/*
 * Sends HTTP requests to a running backend and checks its storage, function and SQL administration
 * endpoints by status, body and stored rows. initTestCase makes one bucket, two companies with an
 * owner each, and a token per owner; the tests then act as company A's owner, as company B's, with
 * the public key or with no key. Each test opens its own client, so what passes between them is
 * the set of members and the objects left in the bucket. The tests therefore use different object
 * names, and checks through SQL look at the rows behind the HTTP answers.
 */
#include "storage_functions_test.h"

#include "backend_test_client.h"

#include <QTest>
#include <QUrlQuery>
#include <QUuid>

namespace {
}

// Builds the request path of an object in company A's folder, such as
// /storage/v1/object/<bucket>/<company>/logo-1.png. The name is joined in as given, without
// encoding, so escapingPaths_areRefused builds its targets as raw bytes instead.
QString StorageFunctionsTest::objectPath(const QString &name) const
{
    return QStringLiteral("/storage/v1/object/") + m_bucket + u'/' + m_companyA + u'/' + name;
}

// Qt Test runs this before the other slots and skips them if a check in here fails, so no test
// starts with an empty token or without a backend.
void StorageFunctionsTest::initTestCase()
{
    BackendTestClient client;
    QVERIFY2(client.isReady(), "MORVANE_BACKEND_ENV does not name a running backend");
    // A bucket of this run whose objects lie in a folder named after the company, readable and writable by its members.
    m_bucket = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // The one parameter fills both columns, so the bucket's id and name are the same text and the
    // policy, the paths and the later queries can all use m_bucket.
    client.sql(QStringLiteral("insert into storage.buckets (id, name) values ($1, $1)"), {m_bucket});
    // The using clause decides which existing rows a member may see, change or delete, and the
    // with check clause which rows may be written, so both carry the same test. For the object
    // "<company>/docs/a.pdf" foldername gives {<company>, docs}, and its first element has to be a
    // company the caller is an active member of. arg() fills every %1 with the bucket, which keeps
    // the policy off the objects of other buckets.
    client.sql(QStringLiteral("create policy \"%1\" on storage.objects for all to authenticated "
                              "using (bucket_id = '%1' and (storage.foldername(name))[1] in "
                              "(select company_id::text from company_members where user_id = auth.uid() and active)) "
                              "with check (bucket_id = '%1' and (storage.foldername(name))[1] in "
                              "(select company_id::text from company_members where user_id = auth.uid() and active))")
                   .arg(m_bucket));
    // The prefix matters later: functions_dispatchWithCallerAndServiceConnection recognises this
    // user by an email that starts with "store-a-".
    const QString emailA = client.uniqueEmail(QStringLiteral("store-a"));
    const QString emailB = client.uniqueEmail(QStringLiteral("store-b"));
    m_userA = client.createUser(emailA, kTestPassword);
    const QString userB = client.createUser(emailB, kTestPassword);
    m_companyA = client.sql(QStringLiteral("insert into companies (name) values ('A') returning id"))[0].toObject().value(QStringLiteral("id")).toString();
    const QString companyB = client.sql(QStringLiteral("insert into companies (name) values ('B') returning id"))[0].toObject().value(QStringLiteral("id")).toString();
    // The bucket's policy looks members up in this table. The active column is left out here, so
    // its default has to be true for either owner to get at a folder.
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role) values ($1, $2, 'owner'), ($3, $4, 'owner')"),
               {m_companyA, m_userA, companyB, userB});
    m_tokenA = client.signIn(emailA, kTestPassword).value(QStringLiteral("access_token")).toString();
    m_tokenB = client.signIn(emailB, kTestPassword).value(QStringLiteral("access_token")).toString();
    // A failed sign-in has no access_token field, and reading a missing field gives an empty
    // string, not an error. Without this check the later requests would go out with no user and
    // fail far from the cause.
    QVERIFY(!m_tokenA.isEmpty() && !m_tokenB.isEmpty());
}

// Stores one object three times: a new one is taken, a plain repeat is refused and leaves the
// first content in place, and a repeat with x-upsert replaces it.
void StorageFunctionsTest::upload_refusesOverwriteUnlessUpsert()
{
    BackendTestClient client;
    const QString path = objectPath(QStringLiteral("logo-1.png"));
    const HttpReply first = client.send("POST", path, "first", m_tokenA, {{"Content-Type", "image/png"}, {"cache-control", "3600"}});
    QCOMPARE(first.status, 200);
    // The answer's key starts with the bucket and has no /storage/v1/object/ in front, unlike the
    // path that was requested.
    QCOMPARE(first.object().value(QStringLiteral("Key")).toString(), m_bucket + u'/' + m_companyA + QStringLiteral("/logo-1.png"));

    const HttpReply again = client.send("POST", path, "second", m_tokenA, {{"Content-Type", "image/png"}});
    QCOMPARE(again.status, 409);
    QCOMPARE(again.object().value(QStringLiteral("error")).toString(), QStringLiteral("Duplicate"));
    // Reading back after the refusal shows that the 409 came before anything was written: the
    // body, type and cache time are still those of the first upload.
    HttpReply stored = client.send("GET", path, {}, m_tokenA);
    QCOMPARE(stored.body, QByteArray("first"));
    QCOMPARE(stored.headers.value("content-type"), QByteArray("image/png"));
    // The upload gave the bare number of seconds; the download has to wrap it as a directive, so
    // 3600 comes back as max-age=3600.
    QCOMPARE(stored.headers.value("cache-control"), QByteArray("max-age=3600"));

    QCOMPARE(client.send("POST", path, "third", m_tokenA, {{"x-upsert", "true"}}).status, 200);
    QCOMPARE(client.send("GET", path, {}, m_tokenA).body, QByteArray("third"));
    // The replacement has to reuse the object's row. The query counts the whole bucket, so an
    // object stored by an earlier test would raise the number above one.
    QCOMPARE(client.sql(QStringLiteral("select 1 from storage.objects where bucket_id = $1"), {m_bucket}).size(), 1);
}

// Company B's owner tries to read, overwrite, add, sign and delete in company A's folder. Rows the
// policy hides answer as if they were missing, with 404, while writes it refuses answer 403.
void StorageFunctionsTest::otherCompany_cannotReadOrWriteTheFolder()
{
    BackendTestClient client;
    const QString path = objectPath(QStringLiteral("private.txt"));
    QCOMPARE(client.send("POST", path, "secret", m_tokenA).status, 200);
    const HttpReply read = client.send("GET", path, {}, m_tokenB);
    QCOMPARE(read.status, 404);
    QVERIFY(!read.body.contains("secret"));
    // Upsert is asked for so that the existing object cannot be the reason for the refusal:
    // without it a 409 could hide whether the policy was applied.
    const HttpReply overwrite = client.send("POST", path, "forged", m_tokenB, {{"x-upsert", "true"}});
    QCOMPARE(overwrite.status, 403);
    QCOMPARE(client.send("POST", objectPath(QStringLiteral("planted.txt")), "forged", m_tokenB).status, 403);
    QCOMPARE(client.send("POST", QStringLiteral("/storage/v1/object/sign/") + m_bucket + u'/' + m_companyA + QStringLiteral("/private.txt"),
                         R"({"expiresIn":60})", m_tokenB, {{"Content-Type", "application/json"}}).status,
             404);
    // Deleting takes a list of paths and answers with the objects it removed. A path the caller
    // cannot see matches nothing, so the request succeeds with 200 and an empty list.
    const HttpReply removed = client.sendJson("DELETE", QStringLiteral("/storage/v1/object/") + m_bucket,
                                              {{"prefixes", QJsonArray{m_companyA + QStringLiteral("/private.txt")}}}, m_tokenB);
    QCOMPARE(removed.status, 200);
    QCOMPARE(removed.array().size(), 0);
    // The owner still reads the first content, which shows that neither the overwrite nor the
    // delete above took effect behind its answer.
    QCOMPARE(client.send("GET", path, {}, m_tokenA).body, QByteArray("secret"));
    // The policy is granted to the authenticated role alone, so the public key sees no object here
    // either.
    QCOMPARE(client.send("GET", path, {}, client.anonKey()).status, 404);
}

// Each row is a spelling of a path that leaves the folder or has no single plain form. %2E is a
// dot, %2F a slash, %5C a backslash and %00 a NUL byte, so several of them look harmless until
// they are decoded.
void StorageFunctionsTest::escapingPaths_areRefused_data()
{
    QTest::addColumn<QByteArray>("name");   // as sent on the wire, after the company folder
    QTest::newRow("parent segment") << QByteArray("../../escape.txt");
    QTest::newRow("encoded parent segment") << QByteArray("%2E%2E/%2e%2e/escape.txt");
    // Decoded this is x/../../../escape.txt: one step up cancels x, the next leaves the company
    // folder and the third leaves the bucket.
    QTest::newRow("encoded slash and parent") << QByteArray("x%2F..%2F..%2F..%2Fescape.txt");
    QTest::newRow("dot segment") << QByteArray("./escape.txt");
    QTest::newRow("empty segment") << QByteArray("a//escape.txt");
    QTest::newRow("backslash") << QByteArray("..%5C..%5Cescape.txt");
    QTest::newRow("NUL byte") << QByteArray("escape.txt%00.png");
}

// Each name has to be refused on upload and on download with 400, and the upload must leave no row
// behind.
void StorageFunctionsTest::escapingPaths_areRefused()
{
    QFETCH(QByteArray, name);
    BackendTestClient client;
    // The target is put together from bytes and goes out through sendRaw, so the dots and percent
    // escapes reach the server as the data row spells them.
    const QByteArray target = "/storage/v1/object/" + m_bucket.toUtf8() + '/' + m_companyA.toUtf8() + '/' + name;
    const HttpReply upload = client.sendRaw("POST", target, "payload", m_tokenA);
    QCOMPARE(upload.status, 400);
    QCOMPARE(QJsonDocument::fromJson(upload.body).object().value(QStringLiteral("error")).toString(), QStringLiteral("InvalidKey"));
    QCOMPARE(client.sendRaw("GET", target, {}, m_tokenA).status, 400);
    // Every name in the data contains "escape", so this finds a stored row even if the path had
    // been cleaned up and saved under some other name.
    QCOMPARE(client.sql(QStringLiteral("select 1 from storage.objects where bucket_id = $1 and name like '%escape%'"), {m_bucket}).size(), 0);
    // An absolute path never even reaches a bucket.
    QCOMPARE(client.sendRaw("POST", "/storage/v1/object/" + m_bucket.toUtf8() + "//etc/passwd", "x", m_tokenA).status, 400);
}

// Stores three objects under docs, lists that folder as both companies, then removes one of them.
// b.pdf is uploaded before a.pdf, so the expected order has to come from the listing.
void StorageFunctionsTest::listAndRemove()
{
    BackendTestClient client;
    for (const QString &name : {QStringLiteral("docs/b.pdf"), QStringLiteral("docs/a.pdf"), QStringLiteral("docs/sub/c.pdf")})
        QCOMPARE(client.send("POST", objectPath(name), "x", m_tokenA).status, 200);
    // The listing covers one level only: docs/sub/c.pdf does not appear itself but as the single
    // entry "sub" for its folder.
    const HttpReply listed = client.sendJson("POST", QStringLiteral("/storage/v1/object/list/") + m_bucket,
                                             {{"prefix", m_companyA + QStringLiteral("/docs")}, {"limit", 10}, {"offset", 0}}, m_tokenA);
    QCOMPARE(listed.status, 200);
    QStringList names;
    // A folder entry carries a null id, and the loop marks it with a slash to tell it from a file.
    // isNull() is false for a field that is absent, so the id has to be present and null.
    for (const QJsonValue &entry : listed.array())
        names << entry.toObject().value(QStringLiteral("name")).toString() + (entry.toObject().value(QStringLiteral("id")).isNull() ? "/" : "");
    QCOMPARE(names, (QStringList{"a.pdf", "b.pdf", "sub/"}));
    // The same listing as company B's owner comes back empty, since the rows are filtered by the
    // policy.
    QCOMPARE(client.sendJson("POST", QStringLiteral("/storage/v1/object/list/") + m_bucket, {{"prefix", m_companyA + QStringLiteral("/docs")}}, m_tokenB)
                 .array()
                 .size(),
             0);

    // One of the two paths does not exist. It is passed over without failing the request, so the
    // answer names a.pdf alone.
    const HttpReply removed = client.sendJson("DELETE", QStringLiteral("/storage/v1/object/") + m_bucket,
                                              {{"prefixes", QJsonArray{m_companyA + QStringLiteral("/docs/a.pdf"), m_companyA + QStringLiteral("/docs/missing.pdf")}}},
                                              m_tokenA);
    QCOMPARE(removed.status, 200);
    QCOMPARE(removed.array().size(), 1);
    QCOMPARE(removed.array()[0].toObject().value(QStringLiteral("name")).toString(), m_companyA + QStringLiteral("/docs/a.pdf"));
    QCOMPARE(client.send("GET", objectPath(QStringLiteral("docs/a.pdf")), {}, m_tokenA).status, 404);
    QCOMPARE(client.send("GET", objectPath(QStringLiteral("docs/b.pdf")), {}, m_tokenA).status, 200);
}

// A signed URL has to open the object it was made for without a sign-in, and its token must be of
// no use for another object, after a change, or as a bearer token.
void StorageFunctionsTest::signedUrl_servesOnlyItsObject()
{
    BackendTestClient client;
    QCOMPARE(client.send("POST", objectPath(QStringLiteral("report.pdf")), "report", m_tokenA).status, 200);
    QCOMPARE(client.send("POST", objectPath(QStringLiteral("other.pdf")), "other", m_tokenA).status, 200);
    const HttpReply signedReply = client.sendJson("POST", QStringLiteral("/storage/v1/object/sign/") + m_bucket + u'/' + m_companyA + QStringLiteral("/report.pdf"),
                                                  {{"expiresIn", 60}}, m_tokenA);
    QCOMPARE(signedReply.status, 200);
    const QString signedUrl = signedReply.object().value(QStringLiteral("signedURL")).toString();
    QVERIFY(signedUrl.startsWith(QStringLiteral("/object/sign/")));
    // The signed URL starts at /object/sign/, so the service's own prefix is put in front. No
    // token is passed in the call: the one in the query is all that opens the file.
    QCOMPARE(client.send("GET", QStringLiteral("/storage/v1") + signedUrl).body, QByteArray("report"));

    const QString token = QUrlQuery(QUrl(signedUrl).query()).queryItemValue(QStringLiteral("token"));
    // The token is intact but was made for report.pdf, so asking for other.pdf with it is a bad
    // request.
    QCOMPARE(client.send("GET", QStringLiteral("/storage/v1/object/sign/") + m_bucket + u'/' + m_companyA + QStringLiteral("/other.pdf?token=") + token).status, 400);
    // Swapping the last three characters keeps the URL's length but alters the end of it, and the
    // token no longer verifies.
    QCOMPARE(client.send("GET", QStringLiteral("/storage/v1") + signedUrl.chopped(3) + QStringLiteral("AAA")).status, 400);
    // The token of a signed URL is no API key.
    QCOMPARE(client.send("GET", QStringLiteral("/storage/v1/object/") + m_bucket + u'/' + m_companyA + QStringLiteral("/report.pdf"), {}, token).status, 403);
}

// The echo function gives back who called it and with what body, which shows what the dispatcher
// passes on for a signed-in user, for the public key and after failures.
void StorageFunctionsTest::functions_dispatchWithCallerAndServiceConnection()
{
    BackendTestClient client;
    const HttpReply echo = client.sendJson("POST", QStringLiteral("/functions/v1/morvane-test-echo"), {{"hello", "world"}}, m_tokenA);
    QCOMPARE(echo.status, 200);
    QCOMPARE(echo.object().value(QStringLiteral("user_id")).toString(), m_userA);
    QCOMPARE(echo.object().value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
    QVERIFY(echo.object().value(QStringLiteral("email")).toString().startsWith(QStringLiteral("store-a-")));
    QCOMPARE(echo.object().value(QStringLiteral("body")).toObject(), (QJsonObject{{"hello", "world"}}));

    const HttpReply unknown = client.sendJson("POST", QStringLiteral("/functions/v1/no-such-function"), {}, m_tokenA);
    QCOMPARE(unknown.status, 404);
    // The whole object is compared, so an extra field in the answer would fail the test as well as
    // a different text.
    QCOMPARE(unknown.object(), (QJsonObject{{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}}));

    // No key at all is turned away with 401, while the public key in the next request gets through
    // to the function as role anon with a null user_id.
    QCOMPARE(client.sendRaw("POST", "/functions/v1/morvane-test-echo", "{}", QString()).status, 401);
    const HttpReply anonymous = client.sendJson("POST", QStringLiteral("/functions/v1/morvane-test-echo"), {}, client.anonKey());
    QCOMPARE(anonymous.object().value(QStringLiteral("role")).toString(), QStringLiteral("anon"));
    QVERIFY(anonymous.object().value(QStringLiteral("user_id")).isNull());

    // A failing function answers 500 and leaves nothing behind for the next call.
    for (int i = 0; i < 12; ++i)
        QCOMPARE(client.sendJson("POST", QStringLiteral("/functions/v1/morvane-test-echo"), {{"fail", true}}, m_tokenA).status, 500);
    // Comes after twelve failures in a row: a broken connection or a caller left over from them
    // would show here as an error or a wrong user_id.
    QCOMPARE(client.sendJson("POST", QStringLiteral("/functions/v1/morvane-test-echo"), {}, m_tokenA).object().value(QStringLiteral("user_id")).toString(), m_userA);
}

// Sends one harmless query with no key, the public key, a user's token and the service key; the
// last alone may run it, and company A's owner gets the same 401 as a stranger.
void StorageFunctionsTest::testAdministration_needsTheServiceKey()
{
    BackendTestClient client;
    const QByteArray body = R"({"sql":"select 1 as one"})";
    QCOMPARE(client.send("POST", QStringLiteral("/admin/v1/sql"), body, QString()).status, 401);
    QCOMPARE(client.send("POST", QStringLiteral("/admin/v1/sql"), body, client.anonKey()).status, 401);
    QCOMPARE(client.send("POST", QStringLiteral("/admin/v1/sql"), body, m_tokenA).status, 401);
    // Rows come back as an array of objects keyed by column name, so the alias in the query
    // becomes the field "one".
    QCOMPARE(client.send("POST", QStringLiteral("/admin/v1/sql"), body, client.serviceKey()).array(), (QJsonArray{QJsonObject{{"one", 1}}}));
    const HttpReply failing = client.send("POST", QStringLiteral("/admin/v1/sql"), R"({"sql":"select * from no_such_table"})", client.serviceKey());
    // An error from the database is answered as 400 with its SQLSTATE in the code field; 42P01 is
    // PostgreSQL's code for an undefined table.
    QCOMPARE(failing.status, 400);
    QCOMPARE(failing.object().value(QStringLiteral("code")).toString(), QStringLiteral("42P01"));
}

#include "moc_storage_functions_test.cpp"
