/*
 * Tests the dashboard's three figures, active customers, interventions still to close and members
 * online, against a database the tests fill with direct SQL. A client made by signedIn sends its
 * requests through a gateway that records them and can answer 500 for one path; tests that need
 * neither use the client a test member already carries. Backend and gateway are built once and
 * shared by all the tests. Between tests only the gateway's records are reset, so the tests create
 * new companies rather than rely on empty tables.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "runner/test_entry.h"
#include "services/customers/customer_service.h"
#include "services/home/dashboard_stats_service.h"
#include "services/interventions/intervention_service.h"
#include "services/session/presence_service.h"
#include "utils/app_exception.h"

#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Counts the requests to the two counted tables and can refuse one of them.
class StatsGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Both counters go up before a refusal is decided, so a refused request is counted as well.
    int customerReads = 0;
    int interventionReads = 0;
    // Targets and methods grow together: the same index in both lists describes one request, in
    // the order of arrival.
    QList<QByteArray> targets;
    QList<QByteArray> methods;
    QByteArray refuse; // a path prefix answered with 500

protected:
    // Sees each request first. Returning an answer replaces the backend's own; returning nullopt
    // lets the request go on, which is how the tests get real counts through this gateway.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        if (target.startsWith("/rest/v1/customers"))
            ++customerReads;
        if (target.startsWith("/rest/v1/interventions"))
            ++interventionReads;
        methods.append(method);
        targets.append(target);
        // The emptiness check is needed because every byte array starts with an empty one: without
        // it, a cleared prefix would refuse all requests.
        if (!refuse.isEmpty() && target.startsWith(refuse)) {
            Answer answer;
            answer.status = 500;
            answer.contentType = "application/json";
            answer.body = R"({"message":"conta non riuscita","code":"XX000"})";
            return answer;
        }
        return std::nullopt;
    }
};

} // namespace

class DashboardStatsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and again before each data row, while
    // initTestCase runs once.
    void init();

    void activeCustomersCountedByTheDatabase_data();
    void activeCustomersCountedByTheDatabase();
    void interventionsStillToClose();
    void countsEqualTheListsOfEachMember();
    void interventionsOnlyReadable();
    void onlineByTheDatabaseClock();
    void oneFailedCountFailsTheLoad();

private:
    std::unique_ptr<BackendClient> signedIn(const TestMember &member);
    void addCustomers(const QString &companyId, int count, bool active);

    // The gateway is built on the backend's URL, so it is declared second: members are destroyed
    // in reverse order, and the gateway goes before the backend it forwards to.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<StatsGateway> m_gateway;
};

void DashboardStatsTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_gateway = std::make_unique<StatsGateway>(m_backend->url());
}

void DashboardStatsTest::init()
{
    // The refused prefix matters most here: left over from one test, it would make the next one's
    // requests fail.
    m_gateway->customerReads = 0;
    m_gateway->interventionReads = 0;
    m_gateway->targets.clear();
    m_gateway->methods.clear();
    m_gateway->refuse.clear();
}

// The client gets the gateway's URL with the backend's key, so what it sends is recorded and can
// be refused. The caller owns it and must keep it alive as long as any service built on it.
std::unique_ptr<BackendClient> DashboardStatsTest::signedIn(const TestMember &member)
{
    auto client = std::make_unique<BackendClient>(m_gateway->url(), m_backend->anonKey());
    m_backend->signIn(*client, member.user.email, member.user.password);
    return client;
}

// Inserts all the rows in one statement, numbered from 1. A second call for the same company
// repeats the names: 2500 active and then 7 inactive customers give two rows called "Cliente 1",
// so a test must not look customers up by name.
void DashboardStatsTest::addCustomers(const QString &companyId, int count, bool active)
{
    if (count == 0)
        return;
    m_backend->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, active)"
                                  " select $1::uuid, 'company', 'Cliente ' || g, $3::boolean"
                                  " from generate_series(1, $2::int) g"),
                   {companyId, QString::number(count), active ? QStringLiteral("true") : QStringLiteral("false")});
}

// Qt Test pairs this with the test of the same name by the _data suffix and runs that test once
// per row. The sizes sit at and beyond the cap: a figure taken from the length of one capped read
// would still be right at 1000 but would give 1000 instead of 2500 in the last row.
void DashboardStatsTest::activeCustomersCountedByTheDatabase_data()
{
    QTest::addColumn<int>("active");
    QTest::newRow("none") << 0;
    QTest::newRow("exactly the row cap") << 1000;
    QTest::newRow("two and a half times the row cap") << 2500;
}

// One request that carries no rows, whatever their number: the database counts.
void DashboardStatsTest::activeCustomersCountedByTheDatabase()
{
    QFETCH(int, active);
    const TestCompany company = m_backend->createCompany();
    const TestCompany other = m_backend->createCompany();
    addCustomers(company.id, active, true);
    addCustomers(company.id, 7, false); // inactive ones are not counted
    addCustomers(other.id, 3, true);    // nor another company's
    auto client = signedIn(company.technician);
    DashboardStatsService service(*client);
    // The client signed in through the gateway, so the records are cleared here to leave only the
    // count's own request for the checks below.
    m_gateway->customerReads = 0;
    m_gateway->methods.clear();
    QCOMPARE(awaitTask(service.countActiveCustomers(company.id), 30000), active);
    QCOMPARE(m_gateway->customerReads, 1);
    // An HTTP answer to HEAD has no body, so the figure cannot have been made by counting returned
    // rows.
    QCOMPARE(m_gateway->methods, QList<QByteArray>{"HEAD"});
}

// The row with a null status is the delicate one: in SQL, comparing null with 'closed' gives null,
// not true, so a plain "not closed and not cancelled" filter would drop it and give 4 instead of
// 5.
void DashboardStatsTest::interventionsStillToClose()
{
    const TestCompany company = m_backend->createCompany();
    const TestCompany other = m_backend->createCompany();
    // One row per status, an empty one included, and more closed ones than one read may give.
    m_backend->sql(QStringLiteral("insert into public.interventions (company_id, status) select $1::uuid, s from"
                                  " unnest(array[null, 'awaiting_schedule', 'scheduled', 'in_progress',"
                                  " 'awaiting_validation', 'closed', 'cancelled']) s"),
                   {company.id});
    m_backend->sql(QStringLiteral("insert into public.interventions (company_id, status)"
                                  " select $1::uuid, 'closed' from generate_series(1, 1000)"),
                   {company.id});
    // If the company filter or the access rules let this row in, the count would be 6.
    m_backend->sql(QStringLiteral("insert into public.interventions (company_id, status) values ($1::uuid, 'scheduled')"),
                   {other.id});
    auto client = signedIn(company.technician);
    DashboardStatsService service(*client);
    m_gateway->interventionReads = 0;
    // null, awaiting_schedule, scheduled, in_progress, awaiting_validation.
    QCOMPARE(awaitTask(service.countInterventionsToClose(company.id), 30000), 5);
    // One request also means the 1000 closed rows were not paged through to find the five open
    // ones.
    QCOMPARE(m_gateway->interventionReads, 1);
}

// Each figure counts exactly the rows the member's own list shows: the same rights, the same
// company, the same rows left out (inactive customers; closed and cancelled interventions).
void DashboardStatsTest::countsEqualTheListsOfEachMember()
{
    const TestCompany company = m_backend->createCompany();
    const TestCompany other = m_backend->createCompany();
    // 1203 customers, like the 1307 interventions below, exceed a cap of 1000 rows, so the lists
    // match the counts only if they are read past the first page.
    addCustomers(company.id, 1203, true);
    addCustomers(company.id, 11, false);
    addCustomers(other.id, 5, true);
    // The lists read whole records, so each intervention belongs to a customer of its company.
    m_backend->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, status)"
                                  " select $1::uuid, (select id from public.customers where company_id = $1::uuid limit 1),"
                                  " (array[null, 'scheduled', 'closed', 'in_progress', 'cancelled',"
                                  " 'awaiting_validation'])[1 + g % 6] from generate_series(1, 1307) g"),
                   {company.id});
    m_backend->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, status)"
                                  " select $1::uuid, id, 'scheduled' from public.customers where company_id = $1::uuid limit 1"),
                   {other.id});
    // A technician whose rights leave out both lists.
    const TestMember &limited = company.technician;
    // The upsert works whether or not the member already has a permissions row, and leaves the
    // member's other rights as they were.
    m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                  " can_view_customers, can_view_interventions) values ($1::uuid, $2::uuid, false, false)"
                                  " on conflict (company_id, user_id)"
                                  " do update set can_view_customers = false, can_view_interventions = false"),
                   {company.id, limited.user.id});

    struct Principal
    {
        const char *name;
        const TestMember *member;
        int customers;
        // The array index is 1 + g % 6, and 1307 = 217 * 6 + 5, so remainder 0, the null status,
        // comes up 217 times and the others 218. Open are null, scheduled, in_progress and
        // awaiting_validation: 217 + 3 * 218 = 871.
        int toClose;
    };
    // 1307 interventions: 217 without a status, 218 of each status.
    const QList<Principal> principals = {{"owner", &company.owner, 1203, 871},
                                         {"administrator", &company.admin, 1203, 871},
                                         {"technician without the rights", &limited, 0, 0},
                                         {"another company's owner", &other.owner, 0, 0}};
    for (const Principal &principal : principals) {
        BackendClient &client = *principal.member->client;
        DashboardStatsService stats(client);
        const int customers = awaitTask(stats.countActiveCustomers(company.id), 30000);
        const int toClose = awaitTask(stats.countInterventionsToClose(company.id), 30000);
        const QList<Customer> listed = awaitTask(CustomerService(client).getCustomers(company.id), 30000);
        // Counts the open ones on the client side, by the same rule as the figure: an intervention
        // without a status equals neither word, so it is open.
        int open = 0;
        for (const Intervention &intervention : awaitTask(InterventionService(client).getInterventions(company.id), 30000))
            open += intervention.status() != QLatin1String("closed") && intervention.status() != QLatin1String("cancelled");
        QVERIFY2(customers == listed.size() && toClose == open, principal.name);
        // Agreement with the lists is not enough, since a count and a list cut short in the same
        // way would still agree; the fixed numbers rule that out.
        QVERIFY2(customers == principal.customers && toClose == principal.toClose, principal.name);
    }
}

void DashboardStatsTest::interventionsOnlyReadable()
{
    const TestCompany company = m_backend->createCompany();
    const TestCompany other = m_backend->createCompany();
    // Direct SQL can add this row, while the same kind of insert through a member's client must be
    // refused below.
    m_backend->sql(QStringLiteral("insert into public.interventions (company_id, status) values ($1::uuid, 'scheduled')"),
                   {company.id});
    // Clients never write the table: the rows come from the interventions' own procedures.
    QJsonObject row{{QStringLiteral("company_id"), company.id}, {QStringLiteral("status"), QStringLiteral("scheduled")}};
    // The owner is tried as well as the technician, to show that the refusal does not depend on a
    // low role.
    for (const TestMember *member : {&company.owner, &company.technician}) {
        bool refused = false;
        try {
            awaitTask(member->client->from(QStringLiteral("interventions")).insert(row).execute());
        } catch (const PostgrestException &) {
            // Only a PostgrestException counts as a refusal; an exception of an unrelated type
            // leaves the loop and is not taken for one.
            refused = true;
        }
        QVERIFY2(refused, qPrintable(member->role));
    }
    // Another company's owner reads none of them.
    QCOMPARE(awaitTask(DashboardStatsService(*other.owner.client).countInterventionsToClose(company.id)), 0);
    // A member whose module right is off reads none either.
    m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id, can_view_interventions)"
                                  " values ($1::uuid, $2::uuid, false) on conflict (company_id, user_id)"
                                  " do update set can_view_interventions = false"),
                   {company.id, company.technician.user.id});
    QCOMPARE(awaitTask(DashboardStatsService(*company.technician.client).countInterventionsToClose(company.id)), 0);
    // The owner still sees the row, so the zeros above come from rights and not from an empty
    // table. It also proves the refused inserts left nothing behind: one that got through would
    // make this 2 or more.
    QCOMPARE(awaitTask(DashboardStatsService(*company.owner.client).countInterventionsToClose(company.id)), 1);
}

void DashboardStatsTest::onlineByTheDatabaseClock()
{
    const TestCompany company = m_backend->createCompany();
    const TestCompany other = m_backend->createCompany();
    // The age is subtracted from the database's now(), so these stamps do not depend on the clock
    // of the machine running the test. A second call for the same member moves the stamp instead
    // of adding a row.
    const auto seen = [&](const QString &companyId, const QString &userId, int secondsAgo) {
        m_backend->sql(QStringLiteral("insert into public.user_presence (company_id, user_id, last_seen_at)"
                                      " values ($1::uuid, $2::uuid, now() - make_interval(secs => $3::int))"
                                      " on conflict (company_id, user_id) do update set last_seen_at = excluded.last_seen_at"),
                       {companyId, userId, QString::number(secondsAgo)});
    };
    // 119 and 121 seconds fall on either side of the online limit: the admin still counts, the
    // technician no longer does.
    seen(company.id, company.admin.user.id, 119);
    seen(company.id, company.technician.user.id, 121);
    seen(other.id, other.owner.user.id, 5);

    // The owner's PC runs an hour fast: its heartbeat still counts as now, and its count still
    // compares with the database's time.
    FakeClock fast(QDateTime::currentDateTimeUtc().addSecs(3600));
    // By this clock the admin's stamp is 3600 + 119 = 3719 seconds old, so a count that used the
    // PC's time would lose the admin and give 1 instead of 2.
    PresenceService presence(company.owner.client.get(), &fast);
    awaitTask(presence.start(company.id));
    QCOMPARE(awaitTask(presence.getOnlineCount(company.id)), 2); // the owner and the admin at 119 s
    // Reads the owner's stamp directly: had the heartbeat stored the PC's time, it would lie about
    // 3600 seconds ahead and fail the 60 second test. abs() makes a stamp in the future fail as an
    // old one does.
    const QList<QJsonObject> stamp = m_backend->sql(
        QStringLiteral("select (abs(extract(epoch from now() - last_seen_at)) < 60)::text as fresh from public.user_presence"
                       " where company_id = $1::uuid and user_id = $2::uuid"),
        {company.id, company.owner.user.id});
    // value(0) gives an empty object when no row came back, so a missing heartbeat fails the
    // comparison instead of reading past the list.
    QCOMPARE(stamp.value(0).value(QStringLiteral("fresh")).toString(), QStringLiteral("true"));

    // A PC an hour slow writes a stamp that would have aged out long ago; the database's wins.
    FakeClock slow(QDateTime::currentDateTimeUtc().addSecs(-3600));
    PresenceService technician(company.technician.client.get(), &slow);
    // Starting replaces the technician's 121 second old stamp with a current one, which raises the
    // count from 2 to 3.
    awaitTask(technician.start(company.id));
    QCOMPARE(awaitTask(presence.getOnlineCount(company.id)), 3);
    // Another company's count is its own.
    QCOMPARE(awaitTask(PresenceService(other.owner.client.get(), &fast).getOnlineCount(other.id)), 1);
    // Three members of that company are online at this point, yet an outsider gets 0. Neither of
    // these two services was started: counting does not need it.
    QCOMPARE(awaitTask(PresenceService(other.owner.client.get(), &fast).getOnlineCount(company.id)), 0);
    awaitTask(presence.stop(false));
    awaitTask(technician.stop(false));
}

void DashboardStatsTest::oneFailedCountFailsTheLoad()
{
    const TestCompany company = m_backend->createCompany();
    addCustomers(company.id, 4, true);
    // The client must come from signedIn here: the refusal below works only on requests that pass
    // through the gateway.
    auto client = signedIn(company.owner);
    FakeClock clock;
    PresenceService presence(client.get(), &clock);
    DashboardStatsService service(*client, &presence);
    // The start records the owner as present, which is where the 1 in the expected figures comes
    // from.
    awaitTask(presence.start(company.id));
    // Customers, interventions to close, members online. The extra parentheses keep the commas
    // inside the braces from being read as separate macro arguments.
    QCOMPARE(awaitTask(service.load(company.id), 30000), (DashboardStats{4, 0, 1}));

    m_gateway->refuse = "/rest/v1/interventions";
    // Without this, the targets of the successful load above would satisfy the checks at the end,
    // even if the second load had sent nothing but the refused request.
    m_gateway->targets.clear();
    QString failure;
    try {
        awaitTask(service.load(company.id), 30000);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    // Fails both when load returns normally and when its error yields no text to show.
    QVERIFY(!failure.isEmpty());
    // The other two counts were sent all the same.
    const auto sent = [&](const char *prefix) {
        return std::any_of(m_gateway->targets.begin(), m_gateway->targets.end(),
                           [prefix](const QByteArray &target) { return target.startsWith(prefix); });
    };
    QVERIFY(sent("/rest/v1/customers"));
    QVERIFY(sent("/rest/v1/user_presence_online"));
    awaitTask(presence.stop(false));
}

// The moc include has to follow the class, because a class with Q_OBJECT defined in a .cpp file
// needs its generated code in the same translation unit.
MORVANE_TEST_MAIN(DashboardStatsTest)
#include "dashboard_stats_test.moc"
