#include "row_cap_test.h"

#include "backend_test_client.h"

#include <QTest>

void RowCapTest::initTestCase()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QString email = client.uniqueEmail(QStringLiteral("rowcap"));
    const QString owner = client.createUser(email, QStringLiteral("Password-1"));
    m_company = client.sql(QStringLiteral("insert into companies (name) values ('Row cap') returning id"))[0].toObject().value(QStringLiteral("id")).toString();
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)"), {m_company, owner});
    client.sql(QStringLiteral("insert into customers (company_id, last_name) select $1, 'C' || g from generate_series(1, 1005) g"), {m_company});
    m_token = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
    QVERIFY(!m_token.isEmpty());
}

void RowCapTest::read_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("prefer");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::newRow("no paging: first 1000") << "" << QByteArray() << 200 << 1000 << QByteArray("0-999/*");
    QTest::newRow("limit above the cap") << "&limit=5000" << QByteArray() << 200 << 1000 << QByteArray("0-999/*");
    QTest::newRow("with count: partial") << "" << QByteArray("count=exact") << 206 << 1000 << QByteArray("0-999/1005");
    QTest::newRow("second page") << "&offset=1000&limit=1000" << QByteArray() << 200 << 5 << QByteArray("1000-1004/*");
    QTest::newRow("small page untouched") << "&limit=10&offset=995" << QByteArray() << 200 << 10 << QByteArray("995-1004/*");
}

void RowCapTest::read()
{
    QFETCH(QString, query);
    QFETCH(QByteArray, prefer);
    QFETCH(int, status);
    QFETCH(int, rows);
    QFETCH(QByteArray, contentRange);
    BackendTestClient client;
    HeaderList headers;
    if (!prefer.isEmpty())
        headers.append({"Prefer", prefer});
    const HttpReply reply = client.send("GET", QStringLiteral("/rest/v1/customers?select=id&order=last_name&company_id=eq.") + m_company + query,
                                        {}, m_token, headers);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.array().size(), rows);
    QCOMPARE(reply.headers.value("content-range"), contentRange);
}
