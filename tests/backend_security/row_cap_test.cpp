#include "row_cap_test.h"

#include "backend_test_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// A list embedded in another read is bounded like a read of its own: the company with its
// customers answers the first 1000 of them, also when the embed asks for more.
void RowCapTest::embeddedListsMeetTheCap()
{
    BackendTestClient client;
    for (const QString &embed : {QStringLiteral("customers(id)"), QStringLiteral("customers(id)&customers.limit=5000")}) {
        const QString select = embed.section(u'&', 0, 0);
        const QString more = embed.contains(u'&') ? QLatin1Char('&') + embed.section(u'&', 1) : QString();
        const HttpReply reply = client.send("GET", QStringLiteral("/rest/v1/companies?select=id,%1&id=eq.%2%3").arg(select, m_company, more), {},
                                            m_token);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.array().at(0).toObject().value(QStringLiteral("customers")).toArray().size(), 1000);
    }
}

// Paged lists read one page after another at growing offsets: each page must walk its order's
// index, not sort the company's every row again (the row policies' membership filter makes the
// planner expect half the rows to pass, which with costs for spinning disks picks the sort).
void RowCapTest::listOrder_servedByIndex_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("index");
    QTest::newRow("customers") << "customers" << "customers_company_active_created_id";
    QTest::newRow("systems") << "systems" << "systems_company_list";
}

void RowCapTest::listOrder_servedByIndex()
{
    QFETCH(QString, table);
    QFETCH(QString, index);
    BackendTestClient client;
    const QString company = client.sql(QStringLiteral("insert into companies (name) values ('List order') returning id"))[0]
                                .toObject().value(QStringLiteral("id")).toString();
    const QString neighbour = client.sql(QStringLiteral("insert into companies (name) values ('Neighbour') returning id"))[0]
                                  .toObject().value(QStringLiteral("id")).toString();
    // Two companies' rows, as a shared server holds them.
    for (const QString &id : {company, neighbour}) {
        client.sql(QStringLiteral("insert into customers (company_id, last_name, created_at) select $1, 'C' || g,"
                                  " now() - g * interval '1 minute' from generate_series(1, 20000) g"), {id});
        client.sql(QStringLiteral("insert into systems (company_id, customer_id, name, created_at) select $1, c.id, 'S',"
                                  " c.created_at from customers c where c.company_id = $1"), {id});
    }
    client.sql(QStringLiteral("analyze customers, systems"));
    // The plan as the API runs it: as a signed-in member, under the row policies, naming its
    // columns (members may not read every column of customers).
    const QString check = QStringLiteral(R"(
do $$
declare
  v_plan text := '';
  v_line record;
begin
  execute 'set local role authenticated';
  for v_line in execute format('explain select id, notes from public.%I where company_id = %L and active'
                               ' order by created_at desc nulls last, id limit 1000 offset 19000', 'TABLE', 'COMPANY') loop
    v_plan := v_plan || v_line."QUERY PLAN" || chr(10);
  end loop;
  execute 'reset role';
  if position('Index Scan using INDEX' in v_plan) = 0 then
    raise exception 'the page sorts instead of walking the index: %', v_plan;
  end if;
end
$$)").replace(QLatin1String("TABLE"), table).replace(QLatin1String("COMPANY"), company).replace(QLatin1String("INDEX"), index);
    const HttpReply reply = client.send("POST", QStringLiteral("/admin/v1/sql"),
                                        QJsonDocument(QJsonObject{{"sql", check}, {"params", QJsonArray()}}).toJson(),
                                        client.serviceKey(), {{"Content-Type", "application/json"}});
    client.sql(QStringLiteral("delete from companies where id in ($1, $2)"), {company, neighbour});
    QVERIFY2(reply.status == 200, reply.body.constData());
}

#include "moc_row_cap_test.cpp"
