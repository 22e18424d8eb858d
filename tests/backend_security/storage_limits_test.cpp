/*
 * Asks the backend's storage endpoints for uploads, signed links and usage figures, and checks the
 * status, the reply or the rows left in the database. Each data row makes new companies and an
 * owner, the companies straight in SQL, then signs the owner in and goes through the HTTP API with
 * that token, so rows share no objects and need no order. The upload and link tests send a logo
 * through the API; the usage test writes the object's row itself.
 */
#include "storage_limits_test.h"

#include "backend_test_client.h"

#include <QJsonArray>
#include <QPair>
#include <QTest>

namespace {

// An owner of a company of their own, signed in: the company id and the access token.
QPair<QString, QString> ownerOfNewCompany(BackendTestClient &client)
{
    // The email has to be unique because this runs once per data row against a database that keeps
    // the users of earlier rows.
    const QString email = client.uniqueEmail(QStringLiteral("files"));
    const QString owner = client.createUser(email, QStringLiteral("Password-1"));
    const QString company = client.sql(QStringLiteral("insert into companies (name) values ('Files') returning id"))[0]
                                .toObject().value(QStringLiteral("id")).toString();
    // The membership is written before the sign-in, so the token belongs to an active owner by the
    // time it is first used.
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)"), {company, owner});
    return {company, client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString()};
}

// Sends a small body under the given content type to the company's fixed "logo" path. The 64
// filler bytes are the same for a PNG and for a refused type, so between those rows only the
// declared type differs.
HttpReply uploadLogo(BackendTestClient &client, const QString &company, const QString &token, const QByteArray &type)
{
    // An SVG is read as a document, so an admitted SVG type carries one.
    const QByteArray body = type.toLower().contains("svg") ? QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg"/>)")
                                                           : QByteArray(64, 'x');
    return client.send("POST", QStringLiteral("/storage/v1/object/company-branding/%1/logo").arg(company), body, token,
                       {{"Content-Type", type}});
}

} // namespace

void StorageLimitsTest::uploadsMeetTheBucketsTypes_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("status");
    QTest::newRow("admitted type") << QByteArray("image/png") << 200;
    // The value goes out as written; uploadLogo lowercases its own copy to find "svg" and so picks
    // the SVG body for this row.
    QTest::newRow("admitted type, other case, parameter") << QByteArray("Image/SVG+XML; charset=utf-8") << 200;
    QTest::newRow("a page") << QByteArray("text/html") << 415;
    QTest::newRow("a program") << QByteArray("application/x-msdownload") << 415;
    // One letter short of image/png: a check that accepted a mere beginning of an admitted type
    // would let it through.
    QTest::newRow("a prefix of an admitted type") << QByteArray("image/pn") << 415;
}

void StorageLimitsTest::uploadsMeetTheBucketsTypes()
{
    QFETCH(QByteArray, type);
    QFETCH(int, status);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const auto [company, token] = ownerOfNewCompany(client);
    const HttpReply reply = uploadLogo(client, company, token, type);
    QVERIFY2(reply.status == status, reply.body.constData());
    // The company is new, so its logo path is unique and the count can only be 0 or 1.
    const int stored = client.sql(QStringLiteral("select count(*)::int as n from storage.objects where name = $1"), {company + QStringLiteral("/logo")})[0]
                           .toObject().value(QStringLiteral("n")).toInt();
    // A refusal must leave no row behind either: a 415 whose object was stored all the same fails
    // here.
    QCOMPARE(stored, status == 200 ? 1 : 0);
}

void StorageLimitsTest::signedLinksHaveAMaximumLifetime_data()
{
    // The rows cast their values to qint64 because Qt Test insists that a value has exactly its
    // column's type.
    QTest::addColumn<qint64>("expiresIn");
    QTest::addColumn<int>("status");
    QTest::newRow("an hour") << qint64(3600) << 200;
    // 7 * 24 * 3600 = 604800 seconds, still admitted; the next row asks for 604801 and is refused,
    // which pins the limit to the second.
    QTest::newRow("a week, the maximum") << qint64(7 * 24 * 3600) << 200;
    QTest::newRow("a week and a second") << qint64(7 * 24 * 3600 + 1) << 400;
    QTest::newRow("ten years") << qint64(10) * 365 * 24 * 3600 << 400;
}

void StorageLimitsTest::signedLinksHaveAMaximumLifetime()
{
    QFETCH(qint64, expiresIn);
    QFETCH(int, status);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const auto [company, token] = ownerOfNewCompany(client);
    // The object has to exist before a link is asked for; otherwise a refusal could come from the
    // missing file and not from the lifetime.
    QCOMPARE(uploadLogo(client, company, token, "image/png").status, 200);
    const HttpReply one = client.sendJson("POST", QStringLiteral("/storage/v1/object/sign/company-branding/%1/logo").arg(company),
                                          {{"expiresIn", expiresIn}}, token);
    QVERIFY2(one.status == status, one.body.constData());
    // The link must come with a 200 and be absent from a refusal.
    QCOMPARE(one.object().contains(QStringLiteral("signedURL")), status == 200);
    // The route for several paths takes its lifetime in the same field and must keep the same
    // limit, or a long-lived link could be had by asking for a list of one.
    const HttpReply many = client.sendJson("POST", QStringLiteral("/storage/v1/object/sign/company-branding"),
                                           {{"expiresIn", expiresIn}, {"paths", QJsonArray{company + QStringLiteral("/logo")}}}, token);
    QCOMPARE(many.status, status);
}

void StorageLimitsTest::usageCountsTheOwnFolderOnly_data()
{
    QTest::addColumn<QString>("path"); // {A}: the asking company, {B}: another one
    QTest::addColumn<bool>("counted");
    QTest::newRow("own folder") << "{A}/logo.png" << true;
    QTest::newRow("own folder, deeper") << "{A}/old/logo.png" << true;
    // Here the asking company's id is a folder inside B's, so a match on the id anywhere in the
    // name would wrongly add these bytes to A.
    QTest::newRow("another company's folder named after it") << "{B}/{A}/fill.bin" << false;
    QTest::newRow("a file named after it") << "{B}/{A}" << false;
}

void StorageLimitsTest::usageCountsTheOwnFolderOnly()
{
    QFETCH(QString, path);
    QFETCH(bool, counted);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QString email = client.uniqueEmail(QStringLiteral("usage"));
    const QString owner = client.createUser(email, QStringLiteral("Password-1"));
    auto company = [&client](const char *name) {
        return client.sql(QStringLiteral("insert into companies (name) values ($1) returning id"), {QString::fromLatin1(name)})[0]
            .toObject().value(QStringLiteral("id")).toString();
    };
    const QString a = company("Usage A");
    const QString b = company("Usage B");
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)"), {a, owner});
    // "{B}/{A}/fill.bin" becomes B's id, A's id and the file name, joined by slashes.
    const QString name = QString(path).replace(QStringLiteral("{A}"), a).replace(QStringLiteral("{B}"), b);
    // Only the row is written, with its size in the metadata; no file of 4096 bytes is uploaded,
    // and the row may lie in B's folder without anyone having the right to put it there.
    client.sql(QStringLiteral("insert into storage.objects (bucket_id, name, metadata) values ('company-branding', $1, '{\"size\": 4096}')"), {name});
    const QString token = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
    const HttpReply reply = client.sendJson("POST", QStringLiteral("/rest/v1/rpc/get_company_system_usage"), {{"p_company_id", a}}, token);
    QCOMPARE(reply.status, 200);
    // Company A is new and this is the one object made for the row, so the figure is exactly 4096
    // or 0.
    QCOMPARE(reply.object().value(QStringLiteral("storage_bytes")).toInteger(), counted ? 4096 : 0);
}

#include "moc_storage_limits_test.cpp"
