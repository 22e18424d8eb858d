/*
 * Exercises support access against a local backend: company members file and revoke requests, and
 * a platform operator accepts them and reads company data through them. initTestCase prepares two
 * companies, the operator and an admin session without a device, and the tests share them, so
 * requests and customers pile up from one test to the next and the order of the slots matters.
 * file() and accepted() bring a request to its pending or active state through the services. SQL
 * with the database owner's rights then moves expiries into the past or reads back what the
 * backend recorded.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/platform/platform_access_service.h"
#include "services/support/support_access_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"

#include <QDir>
#include <QJsonArray>
#include <QSet>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

// Support access as the backend enforces it: who may file, revoke, accept and read, what a read
// answers and what it leaves in the platform log and the company's activity log.
class SupportAccessBackendTest : public QObject
{
    Q_OBJECT

private:
    // Handed to Platform by address in initTestCase. As the first member it is destroyed last,
    // after the backend and the clients below.
    FakePreferences m_preferences;
    std::unique_ptr<TestBackend> m_backend;
    // Requests are filed in m_company, apart from the test that creates its own. m_other supplies
    // the outsiders and a customer row that must not turn up in a read.
    TestCompany m_company;
    TestCompany m_other;
    // Signed in as a user listed in platform_developers who belongs to neither company.
    std::unique_ptr<BackendClient> m_operator;
    // A second session of m_company's admin. Its user and role equal those of
    // m_company.admin.client, so a refusal here comes down to the missing device.
    std::unique_ptr<BackendClient> m_unapprovedAdmin;

    // Files a request through the service and returns its id, which is looked up as the company's
    // newest row. That is the right row because the tests file one request at a time. When the
    // backend refuses, awaitTask throws before the lookup, which is what the refusal cases rely
    // on. An empty list of rows would give an empty id.
    QString file(BackendClient &client, const QString &companyId, QStringList scopes, QString reason = {},
                 int minutes = 120)
    {
        SupportAccessService service(client);
        awaitTask(service.createRequest(companyId, reason, scopes, minutes));
        return m_backend
            ->sql(QStringLiteral("select id::text from public.support_requests where company_id = $1::uuid "
                                 "order by created_at desc limit 1"),
                  {companyId})
            .value(0)
            .value(QStringLiteral("id"))
            .toString();
    }

    // Returns the id of an active request in m_company: filed by the owner for the default 120
    // minutes and accepted by the operator. Tests that need another state start from here and
    // change it.
    QString accepted(QStringList scopes)
    {
        const QString id = file(*m_company.owner.client, m_company.id, scopes);
        PlatformAccessService platform(*m_operator, BackendConfigurationService());
        awaitTask(platform.acceptRequest(id));
        return id;
    }

    // The query must name its count "n"; without a row or a column of that name the result reads
    // as 0.
    int count(const QString &query, const QStringList &params)
    {
        return m_backend->sql(query, params).value(0).value(QStringLiteral("n")).toInt();
    }

    // Calls a backend function by name without a service in between, so the test decides the exact
    // parameters and sees the raw answer.
    QJsonValue rpc(BackendClient &client, const QString &name, const QJsonObject &params)
    {
        return awaitTask(client.rpc(name, params).execute());
    }

private slots:
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        // The test backend reports trouble by throwing. Turned into QFAIL here, it shows the
        // message, and QtTest then runs none of the test functions on half-built fixtures.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_company = m_backend->createCompany();
            m_other = m_backend->createCompany();
            const TestUser operatorUser = m_backend->createUser();
            // This row alone sets the operator apart from an ordinary user, and it is written
            // directly because the user was created without any platform role.
            m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"),
                           {operatorUser.id});
            m_operator = m_backend->newClient();
            // The operator is a member of no company, so there is no device to register.
            m_backend->signIn(*m_operator, operatorUser.email, operatorUser.password, TestDevice::None);
            m_unapprovedAdmin = m_backend->newClient();
            // The admin's approved device stays with m_company.admin.client; this sign-in
            // registers none.
            m_backend->signIn(*m_unapprovedAdmin, m_company.admin.user.email, m_company.admin.user.password,
                              TestDevice::None);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Each row names a key of the actions map in refusals() and the error code expected from it,
    // so the two lists must be kept in step. The codes are PostgreSQL's: 42501 is
    // insufficient_privilege, for a caller or grant without the right, and 22023 is
    // invalid_parameter_value, for values or a request state that do not fit.
    void refusals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("code");
        QTest::newRow("a technician files") << "technician files" << "42501";
        QTest::newRow("another company's admin revokes") << "other admin revokes" << "42501";
        QTest::newRow("an admin on an unapproved device files") << "unapproved admin files" << "42501";
        QTest::newRow("an outsider lists the requests") << "outsider lists" << "42501";
        // The function name doubles as the action key. The owner makes these calls, which shows
        // that even that role in the company does not open the platform's functions.
        for (const char *name : {"developer_support_requests", "developer_activate_support_access",
                                 "developer_revoke_support_access", "developer_support_scope_data",
                                 "developer_support_diagnostics", "developer_platform_logs",
                                 "developer_platform_diagnostics", "developer_write_platform_log"})
            QTest::newRow(qPrintable(QStringLiteral("a member calls ") + QLatin1String(name))) << name << "42501";
        QTest::newRow("operator reads a pending request") << "read pending" << "42501";
        QTest::newRow("operator reads a scope not granted") << "read ungranted" << "42501";
        QTest::newRow("operator reads after the expiry") << "read expired" << "42501";
        QTest::newRow("operator diagnostics after the expiry") << "diagnostics expired" << "42501";
        // The operator may accept requests, so this refusal concerns the state of the request, not
        // the caller, and carries the other code.
        QTest::newRow("operator accepts an active request") << "accept active" << "22023";
        QTest::newRow("no scope") << "file no scope" << "22023";
        QTest::newRow("unknown scope") << "file unknown scope" << "22023";
        QTest::newRow("duration not offered") << "file 45 minutes" << "22023";
        QTest::newRow("reason over 500 characters") << "file long reason" << "22023";
        QTest::newRow("revoking twice") << "revoke revoked" << "22023";
    }

    // Runs the one action its data row names and passes when the backend refuses with the expected
    // code. An action that returns normally reaches QFAIL.
    void refusals()
    {
        QFETCH(QString, action);
        QFETCH(QString, code);
        BackendClient &owner = *m_company.owner.client;
        // Moves the expiry one second into the past instead of waiting for it. The statement
        // leaves the status alone, so the backend has to compare the time itself to refuse the
        // read.
        const auto expire = [this](const QString &id) {
            m_backend->sql(QStringLiteral("update public.support_requests set expires_at = now() - interval '1 second'"
                                          " where id = $1::uuid"),
                           {id});
        };
        const auto request = [](const QString &id) { return QJsonObject{{QStringLiteral("p_request_id"), id}}; };
        // The map is rebuilt for each data row, but just the chosen function runs, so the other
        // entries file nothing. They capture locals by reference, which holds because the call
        // happens before this function returns.
        const std::map<QString, std::function<void()>> actions{
            {QStringLiteral("technician files"),
             [&] { file(*m_company.technician.client, m_company.id, {QStringLiteral("diagnostics")}); }},
            {QStringLiteral("other admin revokes"),
             [&] {
                 // The owner files a valid request first, so the revocation below fails over who
                 // asks and not over a missing id.
                 const QString id = file(owner, m_company.id, {QStringLiteral("diagnostics")});
                 awaitTask(SupportAccessService(*m_other.admin.client).revoke(id));
             }},
            {QStringLiteral("unapproved admin files"),
             [&] { file(*m_unapprovedAdmin, m_company.id, {QStringLiteral("diagnostics")}); }},
            {QStringLiteral("outsider lists"),
             [&] { awaitTask(SupportAccessService(*m_other.owner.client).loadRequests(m_company.id)); }},
            {QStringLiteral("developer_support_requests"), [&] { rpc(owner, QStringLiteral("developer_support_requests"), {}); }},
            {QStringLiteral("developer_activate_support_access"),
             [&] {
                 // A real pending request, the state in which the operator could accept it; what
                 // is wrong is the caller.
                 const QString id = file(owner, m_company.id, {QStringLiteral("diagnostics")});
                 rpc(owner, QStringLiteral("developer_activate_support_access"), request(id));
             }},
            {QStringLiteral("developer_revoke_support_access"),
             [&] {
                 const QString id = file(owner, m_company.id, {QStringLiteral("diagnostics")});
                 rpc(owner, QStringLiteral("developer_revoke_support_access"), request(id));
             }},
            {QStringLiteral("developer_support_scope_data"),
             [&] {
                 // Active and granted for the very scope that is read, which leaves the owner's
                 // lack of platform rights as the reason for the refusal.
                 const QString id = accepted({QStringLiteral("customers")});
                 awaitTask(PlatformAccessService(owner, BackendConfigurationService())
                               .loadSupportScopeData(id, QStringLiteral("customers")));
             }},
            {QStringLiteral("developer_support_diagnostics"),
             [&] {
                 const QString id = accepted({QStringLiteral("diagnostics")});
                 rpc(owner, QStringLiteral("developer_support_diagnostics"), request(id));
             }},
            {QStringLiteral("developer_platform_logs"),
             [&] { awaitTask(PlatformAccessService(owner, BackendConfigurationService()).loadPlatformLogs()); }},
            {QStringLiteral("developer_platform_diagnostics"),
             [&] { awaitTask(PlatformAccessService(owner, BackendConfigurationService()).loadPlatformDiagnostics()); }},
            {QStringLiteral("developer_write_platform_log"),
             [&] { awaitTask(PlatformAccessService(owner, BackendConfigurationService()).writePlatformLog({}, QString())); }},
            {QStringLiteral("read pending"),
             [&] {
                 // The scope matches what is asked for; the missing step is the acceptance.
                 const QString id = file(owner, m_company.id, {QStringLiteral("customers")});
                 awaitTask(PlatformAccessService(*m_operator, BackendConfigurationService())
                               .loadSupportScopeData(id, QStringLiteral("customers")));
             }},
            {QStringLiteral("read ungranted"),
             [&] {
                 // Two scopes are granted and a third, "documents", is read, so an active request
                 // must not open more than it lists.
                 const QString id = accepted({QStringLiteral("diagnostics"), QStringLiteral("customers")});
                 awaitTask(PlatformAccessService(*m_operator, BackendConfigurationService())
                               .loadSupportScopeData(id, QStringLiteral("documents")));
             }},
            {QStringLiteral("read expired"),
             [&] {
                 const QString id = accepted({QStringLiteral("customers")});
                 // Up to this step the request would allow the read; the passed expiry is the one
                 // difference.
                 expire(id);
                 awaitTask(PlatformAccessService(*m_operator, BackendConfigurationService())
                               .loadSupportScopeData(id, QStringLiteral("customers")));
             }},
            {QStringLiteral("diagnostics expired"),
             [&] {
                 const QString id = accepted({QStringLiteral("diagnostics")});
                 expire(id);
                 awaitTask(PlatformAccessService(*m_operator, BackendConfigurationService()).loadSupportDiagnostics(id));
             }},
            {QStringLiteral("accept active"),
             [&] {
                 const QString id = accepted({QStringLiteral("diagnostics")});
                 // accepted() has already accepted the request once, so this is the second
                 // acceptance.
                 awaitTask(PlatformAccessService(*m_operator, BackendConfigurationService()).acceptRequest(id));
             }},
            {QStringLiteral("file no scope"), [&] { file(owner, m_company.id, {}); }},
            {QStringLiteral("file unknown scope"),
             [&] { file(owner, m_company.id, {QStringLiteral("diagnostics"), QStringLiteral("vault")}); }},
            {QStringLiteral("file 45 minutes"),
             [&] { file(owner, m_company.id, {QStringLiteral("diagnostics")}, QString(), 45); }},
            {QStringLiteral("file long reason"),
             [&] { file(owner, m_company.id, {QStringLiteral("diagnostics")}, QString(501, QLatin1Char('x'))); }},
            {QStringLiteral("revoke revoked"),
             [&] {
                 const QString id = file(owner, m_company.id, {QStringLiteral("diagnostics")});
                 // Revoking a pending request goes through; the same call repeated on the next
                 // step is the one that must be refused.
                 awaitTask(SupportAccessService(owner).revoke(id));
                 awaitTask(SupportAccessService(owner).revoke(id));
             }},
        };
        try {
            // at() throws std::out_of_range when a data row names an action the map lacks. That is
            // no BackendException, so a mistyped name fails the test instead of passing as a
            // refusal.
            actions.at(action)();
            QFAIL("the backend allowed it");
        } catch (const BackendException &error) {
            QCOMPARE(error.code(), code);
        }
    }

    // An accepted request reads that company's rows only, never a secret column, and each read
    // leaves one platform log entry and one activity log entry.
    void acceptedReadAnswersOnlyThatCompanyWithoutSecrets()
    {
        // Fills columns that the read has to leave out, among them tax_code, notes and
        // data_sim_pin, so that a leaked column would appear with a value in the answer.
        const QList<QJsonObject> mine = m_backend->sql(
            QStringLiteral("insert into public.customers (company_id, first_name, last_name, tax_code, vat_number, email,"
                           " phone, address, notes, has_data_sim, data_sim_pin, data_sim_puk)"
                           " values ($1::uuid, 'Ada', 'Neri', 'NRADAA80A01H501U', '01234567890', 'ada@example.com',"
                           " '+39 06 555', 'Via Roma 1', 'chiave sotto il vaso', true, '1234', '87654321')"
                           " returning id::text"),
            {m_company.id});
        // A customer of the other company: a read not limited to the request's company would
        // answer two rows instead of one.
        m_backend->sql(QStringLiteral("insert into public.customers (company_id, first_name) values ($1::uuid, 'Altro')"),
                       {m_other.id});
        const QString id = accepted({QStringLiteral("customers")});
        const QStringList logCount{id};
        // Both counts are tied to this request's id, so reads made by other tests do not disturb
        // them.
        const QString logs = QStringLiteral("select count(*) as n from public.platform_logs where support_request_id = $1::uuid"
                                            " and event_type = 'support_scope_read'");
        // entity_id is compared as text, without the uuid cast the platform log needs, and
        // entity_label holds the scope that was read.
        const QString audits = QStringLiteral("select count(*) as n from public.audit_events where entity_id = $1"
                                              " and event_type = 'support.read' and entity_label = 'customers'");

        PlatformAccessService platform(*m_operator, BackendConfigurationService());
        const DeveloperSupportScopeData data = awaitTask(platform.loadSupportScopeData(id, QStringLiteral("customers")));
        // Expects m_company to have no other customers. limitIsClampedToFifty adds sixty, so it
        // has to stay declared after this test, since QtTest runs the slots in order of
        // declaration.
        QCOMPARE(data.rows().size(), 1);
        const QJsonObject row = data.rows().first();
        QCOMPARE(row.value(QStringLiteral("id")).toString(), mine.first().value(QStringLiteral("id")).toString());
        QCOMPARE(row.value(QStringLiteral("first_name")).toString(), QStringLiteral("Ada"));
        // Lists what may appear rather than what may not: a column newly added to the answer fails
        // here, with its name printed, until it is entered in this set.
        const QSet<QString> allowed{"id", "customer_type", "first_name", "last_name", "company_name", "city",
                                    "province", "active", "created_at", "updated_at"};
        for (const QString &key : row.keys())
            QVERIFY2(allowed.contains(key), qPrintable(key));
        QCOMPARE(count(logs, logCount), 1);
        QCOMPARE(count(audits, logCount), 1);

        // The same read again has to raise both counts from 1 to 2, which shows that entries are
        // written per read and not once per request.
        awaitTask(platform.loadSupportScopeData(id, QStringLiteral("customers")));
        QCOMPARE(count(logs, logCount), 2);
        QCOMPARE(count(audits, logCount), 2);
        // Accepting and filing are in the company's log too.
        QCOMPARE(count(QStringLiteral("select count(*) as n from public.audit_events where entity_id = $1"
                                      " and event_type in ('support.request', 'support.accept')"),
                       logCount),
                 2);
    }

    void limitIsClampedToFifty()
    {
        // Sixty rows, more than the limit of fifty. With fifty or fewer, the row count below could
        // not tell a clamped answer from a short table.
        m_backend->sql(QStringLiteral("insert into public.customers (company_id, first_name)"
                                      " select $1::uuid, 'Cliente ' || g from generate_series(1, 60) g"),
                       {m_company.id});
        const QString id = accepted({QStringLiteral("customers")});
        // Asks for 5000 rows through rpc(). The answer states the limit it applied, so both that
        // number and the rows returned are checked against 50.
        const QJsonObject answer = rpc(*m_operator, QStringLiteral("developer_support_scope_data"),
                                       {{QStringLiteral("p_request_id"), id},
                                        {QStringLiteral("p_scope"), QStringLiteral("customers")},
                                        {QStringLiteral("p_limit"), 5000},
                                        {QStringLiteral("p_offset"), 0}})
                                       .toObject();
        QCOMPARE(answer.value(QStringLiteral("limit")).toInt(), 50);
        QCOMPARE(answer.value(QStringLiteral("rows")).toArray().size(), 50);
    }

    // Diagnostics without their scope answer only what the session runs on.
    void diagnosticsFollowTheirScope()
    {
        PlatformAccessService platform(*m_operator, BackendConfigurationService());
        const QJsonObject without = awaitTask(platform.loadSupportDiagnostics(accepted({QStringLiteral("customers")})));
        const QStringList keys = without.keys();
        // Compares the whole set of keys, so one extra field in the answer fails. The parentheses
        // keep the commas inside the braces from being read as further macro arguments.
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()),
                 (QSet<QString>{QStringLiteral("authorized_scopes"), QStringLiteral("remaining_seconds")}));
        const QJsonObject with = awaitTask(platform.loadSupportDiagnostics(accepted({QStringLiteral("diagnostics")})));
        QVERIFY(with.contains(QStringLiteral("customers")));
        // The request runs for 120 minutes, which is 7200 seconds. The bound of 7000 leaves 200
        // seconds for a slow run and still fails if a shorter duration, such as 60 minutes or 3600
        // seconds, had been granted.
        QVERIFY(with.value(QStringLiteral("remaining_seconds")).toInt() > 7000);
    }

    // The platform's newest migration, not the local stand-in's own (named "local/…", which sort after digits).
    void platformDiagnosticsNameTheNewestMigration()
    {
        // Sorted by file name, so the last entry is the newest as long as the names start with
        // versions that sort in order.
        const QStringList files = QDir(QStringLiteral(MORVANE_SOURCE_DIR "/backend/sql"))
                                      .entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
        // last() must not be called on an empty list, which a wrong source directory would give.
        QVERIFY(!files.isEmpty());
        const QString newest = files.last();
        const DeveloperPlatformDiagnostics diagnostics =
            awaitTask(PlatformAccessService(*m_operator, BackendConfigurationService()).loadPlatformDiagnostics());
        // The name splits at its first underscore: "0042_add_logs.sql" gives version "0042" and,
        // once the four characters of ".sql" are chopped, the name "add_logs". Later underscores
        // stay in the name.
        QCOMPARE(diagnostics.latestMigrationVersion(), newest.section(QLatin1Char('_'), 0, 0));
        QCOMPARE(diagnostics.latestMigrationName(), newest.section(QLatin1Char('_'), 1).chopped(4));
    }

    // What the company sees: its reason trimmed or null, the scopes in the order chosen, a row past
    // its expiry answered as expired, and that one still revocable.
    void companyListAndRevocation()
    {
        // A company of its own, because the test checks the complete list of requests and the
        // shared company has collected others by now.
        const TestCompany company = m_backend->createCompany();
        BackendClient &owner = *company.owner.client;
        // A reason of blanks alone must come back as no reason. The scopes are given out of
        // alphabetical order, so a backend that sorted them would be noticed.
        file(owner, company.id, {QStringLiteral("systems"), QStringLiteral("diagnostics")}, QStringLiteral("   "), 30);
        // The blanks around "Import" must be gone in the list; the duration is the default of 120
        // minutes.
        const QString active = file(owner, company.id, {QStringLiteral("customers")}, QStringLiteral("  Import  "));
        awaitTask(PlatformAccessService(*m_operator, BackendConfigurationService()).acceptRequest(active));
        // Changes the expiry and leaves the status as the acceptance set it.
        m_backend->sql(QStringLiteral("update public.support_requests set expires_at = now() - interval '1 minute'"
                                      " where id = $1::uuid"),
                       {active});

        // Read by the technician, who may not file a request, as refusals() shows, but may see the
        // company's list.
        const QList<SupportAccessRequest> requests =
            awaitTask(SupportAccessService(*company.technician.client).loadRequests(company.id));
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).status(), QStringLiteral("pending"));
        // A missing reason has to be null, which is distinct from an empty string in the optional.
        QCOMPARE(requests.at(0).reason(), std::nullopt);
        QCOMPARE(requests.at(0).scopes(), (QStringList{QStringLiteral("systems"), QStringLiteral("diagnostics")}));
        QCOMPARE(requests.at(0).requestedDurationMinutes(), 30);
        // The test moved nothing but expires_at, so this status shows that the passed time counts
        // in the answer.
        QCOMPARE(requests.at(1).status(), QStringLiteral("expired"));
        QCOMPARE(requests.at(1).reason(), std::optional<QString>(QStringLiteral("Import")));

        awaitTask(SupportAccessService(owner).revoke(active));
        // Reads the column itself, since the status in the list also depends on the expiry and
        // would not prove what was stored.
        QCOMPARE(m_backend->sql(QStringLiteral("select status from public.support_requests where id = $1::uuid"), {active})
                     .value(0)
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("revoked"));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included below, after
// the class is defined.
MORVANE_TEST_GUILESS_MAIN(SupportAccessBackendTest)
#include "support_access_backend_test.moc"
