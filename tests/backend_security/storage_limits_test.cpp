#include "storage_limits_test.h"

#include "backend_test_client.h"

#include <QTest>

void StorageLimitsTest::usageCountsTheOwnFolderOnly_data()
{
    QTest::addColumn<QString>("path"); // {A}: the asking company, {B}: another one
    QTest::addColumn<bool>("counted");
    QTest::newRow("own folder") << "{A}/logo.png" << true;
    QTest::newRow("own folder, deeper") << "{A}/old/logo.png" << true;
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
    const QString name = QString(path).replace(QStringLiteral("{A}"), a).replace(QStringLiteral("{B}"), b);
    client.sql(QStringLiteral("insert into storage.objects (bucket_id, name, metadata) values ('company-branding', $1, '{\"size\": 4096}')"), {name});
    const QString token = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
    const HttpReply reply = client.sendJson("POST", QStringLiteral("/rest/v1/rpc/get_company_system_usage"), {{"p_company_id", a}}, token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.object().value(QStringLiteral("storage_bytes")).toInteger(), counted ? 4096 : 0);
}
