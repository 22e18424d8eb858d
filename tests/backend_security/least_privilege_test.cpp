#include "least_privilege_test.h"

#include "backend_test_client.h"
#include "security_backend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QTest>

void LeastPrivilegeTest::functionsRunOnlyWhereGranted_data()
{
    QTest::addColumn<QString>("principal"); // anon or member
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("body");      // {user} is another account's id
    QTest::addColumn<int>("expected");
    const QString device = QStringLiteral(R"({"p_device":{"id":"00000000-0000-0000-0000-000000000001","user_id":"{user}","state":"approved"}})");
    QTest::newRow("anon maps a user id to its e-mail") << "anon" << "app_device_json" << device << 401;
    QTest::newRow("member maps a user id to its e-mail") << "member" << "app_device_json" << device << 403;
    QTest::newRow("anon, device gate") << "anon" << "app_access_bootstrap" << "{}" << 401;
    QTest::newRow("anon, feature check") << "anon" << "member_feature_allowed"
                                         << R"({"p_company_id":"00000000-0000-0000-0000-000000000001","p_capability":"can_view_customers"})" << 401;
    QTest::newRow("anon, members list") << "anon" << "list_company_members_v2"
                                        << R"({"requested_company_id":"00000000-0000-0000-0000-000000000001"})" << 401;
    QTest::newRow("member, granted function still runs") << "member" << "app_access_bootstrap" << "{}" << 200;
}

void LeastPrivilegeTest::functionsRunOnlyWhereGranted()
{
    QFETCH(QString, principal);
    QFETCH(QString, function);
    QFETCH(QString, body);
    QFETCH(int, expected);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QString otherEmail = client.uniqueEmail(QStringLiteral("mapped"));
    const QString other = client.createUser(otherEmail, QStringLiteral("Password-1"));
    QString token = client.anonKey();
    if (principal == QLatin1String("member")) {
        const QString email = client.uniqueEmail(QStringLiteral("caller"));
        client.createUser(email, QStringLiteral("Password-1"));
        token = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
    }
    const HttpReply reply = client.send("POST", QStringLiteral("/rest/v1/rpc/") + function, QString(body).replace(QStringLiteral("{user}"), other).toUtf8(),
                                        token, {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, expected);
    QVERIFY2(!reply.body.contains(otherEmail.toUtf8()), reply.body.constData());
}

void LeastPrivilegeTest::securityDefinerFunctionsPinTheirSearchPath()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QJsonArray loose = client.sql(QStringLiteral(
        "select p.oid::regprocedure::text as name from pg_proc p join pg_namespace n on n.oid = p.pronamespace "
        "where p.prosecdef and n.nspname in ('public', 'auth', 'storage', 'local') "
        "and not coalesce(p.proconfig, '{}') @> array['search_path=public, pg_temp'] order by 1"));
    QCOMPARE(QJsonDocument(loose).toJson(QJsonDocument::Compact), QByteArray("[]"));
}

void LeastPrivilegeTest::apiConnectsAsItsOwnRole()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    QCOMPARE(client.send("GET", QStringLiteral("/rest/v1/companies?select=id"), {}, client.anonKey()).status / 100 == 5, false);
    const QJsonArray logins = client.sql(QStringLiteral(
        "select a.usename::text as login, r.rolsuper as superuser, r.rolbypassrls as bypass from pg_stat_activity a "
        "join pg_roles r on r.rolname = a.usename where a.application_name = 'morvane-api' group by 1, 2, 3"));
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins[0].toObject().value(QStringLiteral("login")).toString(), QStringLiteral("morvane_api"));
    QCOMPARE(logins[0].toObject().value(QStringLiteral("superuser")).toBool(), false);
    // Its own login can become any of the API roles, but no role can become it.
    const QJsonArray members = client.sql(QStringLiteral(
        "select count(*)::int as n from pg_auth_members m join pg_roles r on r.oid = m.roleid where r.rolname = 'morvane_api'"));
    QCOMPARE(members[0].toObject().value(QStringLiteral("n")).toInt(), 0);
}

void LeastPrivilegeTest::longStatementsAreCancelled()
{
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    fixture.sql(QStringLiteral("create or replace function public.security_test_sleep() returns int language sql "
                               "as $$ select pg_sleep(3); select 1 $$"));
    fixture.sql(QStringLiteral("grant execute on function public.security_test_sleep() to authenticated"));
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {QStringLiteral("--statement-timeout-ms"), QStringLiteral("300")}, error), qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("sleeper"));
    client.createUser(email, QStringLiteral("Password-1"));
    const QString token = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
    QVERIFY(!token.isEmpty());
    QElapsedTimer timer;
    timer.start();
    const HttpReply reply = client.send("POST", QStringLiteral("/rest/v1/rpc/security_test_sleep"), "{}", token, {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 500);
    QCOMPARE(reply.object().value(QStringLiteral("code")).toString(), QStringLiteral("57014"));
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
}

void LeastPrivilegeTest::storedFilesAreTheServersAlone()
{
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(), {}, error), qPrintable(error));
    const QDir data = QFileInfo(backend.envFile()).dir();
    for (const QString &path : {QStringLiteral("storage"), QStringLiteral("storage/objects"), QStringLiteral("backend.env")}) {
        const QFileInfo info(data.filePath(path));
        QVERIFY2(info.exists(), qPrintable(path));
        const auto others = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QVERIFY2(!(info.permissions() & others), qPrintable(path));
    }
}

void LeastPrivilegeTest::referenceHelpersAnswerOnlyMembers_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("body"); // {company}, {customer}, {site}, {system}, {device}, {zone}, {area}: of the probed company
    const QString company = QStringLiteral("\"p_company_id\":\"{company}\"");
    QTest::newRow("customer") << "customer_in_company" << "{\"p_customer_id\":\"{customer}\"," + company + "}";
    QTest::newRow("site") << "site_in_company" << "{\"p_site_id\":\"{site}\"," + company + "}";
    QTest::newRow("system") << "system_in_company" << "{\"p_system_id\":\"{system}\",\"p_customer_id\":\"{customer}\"," + company + "}";
    QTest::newRow("device") << "device_in_company" << "{\"p_device_id\":\"{device}\"," + company + "}";
    QTest::newRow("alarm zone") << "alarm_zone_on_device" << R"({"p_zone_id":"{zone}","p_device_id":"{device}"})";
    QTest::newRow("alarm area") << "alarm_area_on_device" << R"({"p_area_id":"{area}","p_device_id":"{device}"})";
}

// The helpers see every company's rows, to check a row's references whatever the caller may
// read; asked directly they answer a member of the company only, so ids reveal nothing.
void LeastPrivilegeTest::referenceHelpersAnswerOnlyMembers()
{
    QFETCH(QString, function);
    QFETCH(QString, body);
    BackendTestClient client;
    QVERIFY(client.isReady());
    auto value = [&client](const QString &sql, const QStringList &params = {}) {
        const QJsonObject row = client.sql(sql, params)[0].toObject();
        return row.begin().value().toString();
    };
    QMap<QString, QString> names;
    names["company"] = value(QStringLiteral("insert into companies (name) values ('Probe') returning id::text"));
    const QString outsiderCompany = value(QStringLiteral("insert into companies (name) values ('Outsider') returning id::text"));
    names["customer"] = value(QStringLiteral("insert into customers (company_id, last_name) values ($1, 'Gialli') returning id::text"), {names["company"]});
    names["site"] = value(QStringLiteral("insert into sites (company_id) values ($1) returning id::text"), {names["company"]});
    names["system"] = value(QStringLiteral("insert into systems (company_id, customer_id) values ($1, $2) returning id::text"),
                            {names["company"], names["customer"]});
    names["device"] = value(QStringLiteral("insert into devices (company_id, customer_id, system_id) values ($1, $2, $3) returning id::text"),
                            {names["company"], names["customer"], names["system"]});
    names["zone"] = value(QStringLiteral("insert into alarm_zones (company_id, device_id, zone_number, name) values ($1, $2, 1, 'Z')"
                                         " returning id::text"),
                          {names["company"], names["device"]});
    names["area"] = value(QStringLiteral("insert into alarm_areas (company_id, device_id, area_number, name) values ($1, $2, 1, 'A')"
                                         " returning id::text"),
                          {names["company"], names["device"]});
    for (auto it = names.begin(); it != names.end(); ++it)
        body.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    auto ownerOf = [&](const QString &company, const QString &tag) {
        const QString email = client.uniqueEmail(tag);
        const QString user = client.createUser(email, QStringLiteral("Password-1"));
        client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)"), {company, user});
        return client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
    };
    auto ask = [&](const QString &token) {
        const HttpReply reply = client.send("POST", QStringLiteral("/rest/v1/rpc/") + function, body.toUtf8(), token,
                                            {{"Content-Type", "application/json"}});
        return QString::fromUtf8(reply.body).trimmed();
    };
    QCOMPARE(ask(ownerOf(names["company"], QStringLiteral("member"))), QStringLiteral("true"));
    QCOMPARE(ask(ownerOf(outsiderCompany, QStringLiteral("outsider"))), QStringLiteral("false"));
}

#include "moc_least_privilege_test.cpp"
