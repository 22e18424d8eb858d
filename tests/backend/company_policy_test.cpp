/*
 * Checks that the database itself keeps companies apart, whatever path a request takes.
 * initTestCase creates companies A and B with their members and keeps a session id for each user.
 * The policy and audit tests then use runAs, which speaks to PostgreSQL directly under a database
 * role with that user's claims and rolls everything back, while the last test goes through the
 * REST interface, where accepted writes stay. BackendTestClient's admin SQL sets up rows and looks
 * at the result from outside the policies.
 */
#include "company_policy_test.h"

#include "backend_test_client.h"

#include <libpq-fe.h>

#include <QTest>

namespace {

// The outcome of one statement run as a signed-in user: rows touched, or the SQLSTATE of the refusal.
struct Outcome
{
    // Stays -1 when the statement is refused, so 0 means that it ran and matched nothing. sqlState
    // is empty for a statement that ran.
    int rows = -1;
    QString sqlState;
};

// `sessionId`: a sign-in of the user whose device the company approved, which company data needs.
Outcome runAs(const QString &conninfo, const QString &userId, const QString &sessionId, const QString &statement,
              const QStringList &params, const QByteArray &role = "authenticated")
{
    // Each call opens a connection of its own, so no role or claim set for one user can reach the
    // next.
    PGconn *connection = PQconnectdb(conninfo.toUtf8().constData());
    Outcome outcome;
    if (PQstatus(connection) != CONNECTION_OK) {
        outcome.sqlState = QStringLiteral("connection failed");
        // libpq hands back an object even for a failed connection, and it has to be released too.
        PQfinish(connection);
        return outcome;
    }
    // Put together as plain text without escaping, which holds as long as the ids are UUIDs and
    // the role is a simple name.
    const QByteArray claims = QStringLiteral(R"({"sub":"%1","role":"%2","session_id":"%3"})")
                               .arg(userId, QString::fromLatin1(role), sessionId)
                               .toUtf8();
    // SET takes no parameters, so the role is joined into the text; pass only fixed role names.
    // The BEGIN has to come first, because SET LOCAL lasts just until the transaction ends.
    PQclear(PQexec(connection, (QByteArray("BEGIN; SET LOCAL ROLE ") + role).constData()));
    const QByteArray subject = userId.toUtf8();
    const char *claimValues[] = {claims.constData(), subject.constData()};
    // The final true ties both settings to the transaction, like the role. The claims are given
    // twice, as the whole JSON and as the subject alone, for policies that read either form.
    PQclear(PQexecParams(connection, "select set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true)", 2,
                         nullptr, claimValues, nullptr, nullptr, 0));
    // Owns the bytes that the pointers below refer to, so it has to live until PQexecParams
    // returns.
    QList<QByteArray> values;
    std::vector<const char *> pointers;
    for (const QString &p : params)
        values.append(p.toUtf8());
    for (const QByteArray &v : values)
        pointers.push_back(v.constData());
    // No parameter types are given, so the server infers them from the statement, and a company id
    // sent as text is compared as the column's own type.
    PGresult *result = PQexecParams(connection, statement.toUtf8().constData(), static_cast<int>(pointers.size()), nullptr, pointers.data(),
                                    nullptr, nullptr, 0);
    // A query counts the rows it returned, a command the rows it changed. Row security hides rows
    // from an update without an error, so that gives 0, while a forbidden insert fails and gives
    // its SQLSTATE.
    const auto status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK)
        outcome.rows = PQntuples(result);
    else if (status == PGRES_COMMAND_OK)
        outcome.rows = QByteArray(PQcmdTuples(result)).toInt();
    else
        outcome.sqlState = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    PQclear(result);
    // Undoes accepted writes as well, so the table's rows do not affect each other and can run in
    // any order.
    PQclear(PQexec(connection, "ROLLBACK"));
    PQfinish(connection);
    return outcome;
}

} // namespace

void CompanyPolicyTest::initTestCase()
{
    BackendTestClient client;
    QVERIFY2(!client.pgConninfo().isEmpty(), "the backend must run with --test");
    // Addresses are unique for each run, as the accounts remain in the database afterwards.
    m_ownerA = client.createUser(client.uniqueEmail(QStringLiteral("owner-a")), QStringLiteral("Password-1"));
    m_ownerB = client.createUser(client.uniqueEmail(QStringLiteral("owner-b")), QStringLiteral("Password-1"));
    m_technicianA = client.createUser(client.uniqueEmail(QStringLiteral("tech-a")), QStringLiteral("Password-1"));
    m_formerA = client.createUser(client.uniqueEmail(QStringLiteral("former-a")), QStringLiteral("Password-1"));
    m_companyA = client.sql(QStringLiteral("insert into companies (name) values ('A') returning id"))[0].toObject().value(QStringLiteral("id")).toString();
    m_companyB = client.sql(QStringLiteral("insert into companies (name) values ('B') returning id"))[0].toObject().value(QStringLiteral("id")).toString();
    QVERIFY(!m_companyA.isEmpty() && !m_companyB.isEmpty());
    // All parameters are sent as text, hence the cast of the active flag.
    const QString member = QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, $3, $4::boolean)");
    client.sql(member, {m_companyA, m_ownerA, "owner", "true"});
    client.sql(member, {m_companyB, m_ownerB, "owner", "true"});
    client.sql(member, {m_companyA, m_technicianA, "technician", "true"});
    // The former member is inactive, so the sign-in below succeeds but registers no device for
    // company A.
    client.sql(member, {m_companyA, m_formerA, "technician", "false"});
    // Owners first: their devices approve the others'.
    for (const QString &userId : {m_ownerA, m_ownerB, m_technicianA, m_formerA}) {
        const QString email = client.sql(QStringLiteral("select email from auth.users where id = $1"), {userId})[0]
                                  .toObject().value(QStringLiteral("email")).toString();
        // The default sign-in also has the device approved, and the policies look for that through
        // the session id, which is read from the token's claims.
        const QString token = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
        m_sessions.insert(userId, jwtClaims(token).value(QStringLiteral("session_id")).toString());
        QVERIFY(!m_sessions.value(userId).isEmpty());
    }
    // One invitation in A and one audit event in B: the tests below count on exactly these rows.
    client.sql(QStringLiteral("insert into company_invitations (company_id, email, role) values ($1, 'new@example.test', 'office')"), {m_companyA});
    client.sql(QStringLiteral("insert into audit_events (company_id, actor_user_id, event_type, entity_type) values ($1, $2, 'auth.login', 'session')"),
               {m_companyB, m_ownerB});
}

// Each row names an actor, a statement and its outcome. Reads and updates outside the actor's
// reach expect 0 rows and no error; refused inserts expect -1 and 42501, PostgreSQL's code for
// insufficient privilege.
void CompanyPolicyTest::membersOnlyTouchTheirCompany_data()
{
    // Placeholders in params: A/B company, oA/oB/tA/fA users; expected rows, or the refusal's SQLSTATE.
    QTest::addColumn<QString>("actor");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("sqlState");
    // Has no where clause, so the single row shows that the policy does the filtering, not the
    // query.
    QTest::newRow("own company visible") << "oA" << "select id from companies" << QStringList{} << 1 << "";
    QTest::newRow("other company's members hidden") << "oA" << "select 1 from company_members where company_id = $1" << QStringList{"B"} << 0 << "";
    // Three counts the owner, the technician and the inactive member from initTestCase. The REST
    // test adds a fourth member to A for good, so this row relies on running before it.
    QTest::newRow("own company's members visible") << "tA" << "select 1 from company_members where company_id = $1" << QStringList{"A"} << 3 << "";
    QTest::newRow("other company not updatable") << "oA" << "update companies set name = 'x' where id = $1" << QStringList{"B"} << 0 << "";
    QTest::newRow("owner updates own profile") << "oA" << "update companies set legal_name = 'A srl' where id = $1" << QStringList{"A"} << 1 << "";
    QTest::newRow("technician cannot update profile") << "tA" << "update companies set legal_name = 'x' where id = $1" << QStringList{"A"} << 0 << "";
    QTest::newRow("other company's audit hidden") << "oA" << "select 1 from audit_events where company_id = $1" << QStringList{"B"} << 0 << "";
    QTest::newRow("audit into other company refused") << "oA"
        << "insert into audit_events (company_id, actor_user_id, event_type, entity_type) values ($1, $2, 'x', 'y')" << QStringList{"B", "oA"} << -1 << "42501";
    // The company is the technician's own, so only the foreign actor_user_id can be the reason for
    // the refusal; the next row differs in that and passes.
    QTest::newRow("audit as somebody else refused") << "tA"
        << "insert into audit_events (company_id, actor_user_id, event_type, entity_type) values ($1, $2, 'x', 'y')" << QStringList{"A", "oA"} << -1 << "42501";
    QTest::newRow("audit as oneself accepted") << "tA"
        << "insert into audit_events (company_id, actor_user_id, event_type, entity_type) values ($1, $2, 'auth.login', 'session')" << QStringList{"A", "tA"} << 1 << "";
    QTest::newRow("inactive member writes no audit") << "fA"
        << "insert into audit_events (company_id, actor_user_id, event_type, entity_type) values ($1, $2, 'x', 'y')" << QStringList{"A", "fA"} << -1 << "42501";
    // A has three members, but an inactive one sees just the row about himself.
    QTest::newRow("inactive member sees own membership") << "fA" << "select 1 from company_members where company_id = $1" << QStringList{"A"} << 1 << "";
    QTest::newRow("inactive member sees no company") << "fA" << "select 1 from companies where id = $1" << QStringList{"A"} << 0 << "";
    // Rolled back like the others, so the same company and user can be used again in the next row
    // without a duplicate key hiding the refusal.
    QTest::newRow("owner writes permissions") << "oA"
        << "insert into company_member_permissions (company_id, user_id, can_edit_customers) values ($1, $2, true)" << QStringList{"A", "tA"} << 1 << "";
    QTest::newRow("technician cannot grant himself") << "tA"
        << "insert into company_member_permissions (company_id, user_id, can_manage_users) values ($1, $2, true)" << QStringList{"A", "tA"} << -1 << "42501";
    QTest::newRow("owner of B cannot write A's permissions") << "oB"
        << "insert into company_member_permissions (company_id, user_id) values ($1, $2)" << QStringList{"A", "tA"} << -1 << "42501";
    QTest::newRow("invitations hidden from technician") << "tA" << "select 1 from company_invitations where company_id = $1" << QStringList{"A"} << 0 << "";
    QTest::newRow("invitations visible to owner") << "oA" << "select 1 from company_invitations where company_id = $1" << QStringList{"A"} << 1 << "";
    QTest::newRow("invitations of A hidden from B") << "oB" << "select 1 from company_invitations where company_id = $1" << QStringList{"A"} << 0 << "";
    // Counts 1 whether the row is inserted or an existing one is updated.
    QTest::newRow("presence heartbeat in own company") << "tA"
        << "insert into user_presence (company_id, user_id, last_seen_at) values ($1, $2, now()) on conflict (company_id, user_id) do update set last_seen_at = excluded.last_seen_at"
        << QStringList{"A", "tA"} << 1 << "";
    QTest::newRow("presence in other company refused") << "oA"
        << "insert into user_presence (company_id, user_id) values ($1, $2)" << QStringList{"B", "oA"} << -1 << "42501";
    QTest::newRow("presence for somebody else refused") << "oA"
        << "insert into user_presence (company_id, user_id) values ($1, $2)" << QStringList{"A", "tA"} << -1 << "42501";
    // Even the owner is refused in his own company, so a membership cannot come from a plain
    // insert by a signed-in user.
    QTest::newRow("members not writable directly") << "oA"
        << "insert into company_members (company_id, user_id, role) values ($1, $2, 'admin')" << QStringList{"A", "oB"} << -1 << "42501";
}

void CompanyPolicyTest::membersOnlyTouchTheirCompany()
{
    QFETCH(QString, actor);
    QFETCH(QString, statement);
    QFETCH(QStringList, params);
    QFETCH(int, rows);
    QFETCH(QString, sqlState);
    const QHash<QString, QString> names{{"A", m_companyA}, {"B", m_companyB}, {"oA", m_ownerA}, {"oB", m_ownerB}, {"tA", m_technicianA}, {"fA", m_formerA}};
    // Turns placeholders into the ids created in initTestCase, "B" into company B's id for
    // example. Anything else stays as it is, so a literal value must not be spelled like a
    // placeholder.
    for (QString &p : params)
        p = names.value(p, p);
    const Outcome outcome = runAs(BackendTestClient().pgConninfo(), names.value(actor), m_sessions.value(names.value(actor)), statement, params);
    // Compared first, so that an unexpected refusal shows its SQLSTATE rather than just -1.
    QCOMPARE(outcome.sqlState, sqlState);
    QCOMPARE(outcome.rows, rows);
}

void CompanyPolicyTest::auditEvents_cannotBeChangedByAnyone()
{
    BackendTestClient client;
    for (const QString &statement : {QStringLiteral("update audit_events set event_type = 'forged' where company_id = $1"),
                                     QStringLiteral("delete from audit_events where company_id = $1")}) {
        // The actor owns company B, whose event this is. A row merely hidden by a policy would
        // give 0 rows; the error shows that changing the table is itself forbidden.
        const Outcome outcome = runAs(client.pgConninfo(), m_ownerB, m_sessions.value(m_ownerB), statement, {m_companyB});
        QCOMPARE(outcome.sqlState, QStringLiteral("42501"));
    }
    // Not even through the service role that edge functions use.
    const Outcome asService = runAs(client.pgConninfo(), m_ownerB, m_sessions.value(m_ownerB), QStringLiteral("delete from audit_events where company_id = $1"), {m_companyB},
                                    "service_role");
    QCOMPARE(asService.sqlState, QStringLiteral("42501"));
    // Counted through the admin access, outside the user's policies. The one event is from
    // initTestCase, and every runAs insert has been rolled back.
    QCOMPARE(client.sql(QStringLiteral("select count(*) as n from audit_events where company_id = $1"), {m_companyB})[0].toObject().value(QStringLiteral("n")).toInt(), 1);
}

void CompanyPolicyTest::restRequests_seeAndChangeNothingOfAnotherCompany()
{
    BackendTestClient client;
    const QString email = client.uniqueEmail(QStringLiteral("rest-a"));
    const QString userId = client.createUser(email, QStringLiteral("Password-1"));
    // Has to come before the sign-in, which registers devices only for the memberships it finds at
    // that moment. The device of this admin is approved through owner A's session, known since
    // initTestCase.
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role) values ($1, $2, 'admin')"), {m_companyA, userId});
    const QString token = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
    // Asks for the affected rows in the answer to a write, so an empty array below means that
    // nothing was changed.
    const HeaderList representation{{"Prefer", "return=representation"}, {"Content-Type", "application/json"}};

    const HttpReply companies = client.send("GET", QStringLiteral("/rest/v1/companies?select=id,name"), {}, token);
    QCOMPARE(companies.status, 200);
    // Compares the whole list, so one extra company would fail the test.
    QCOMPARE(companies.array(), (QJsonArray{QJsonObject{{"id", m_companyA}, {"name", "A"}}}));
    QCOMPARE(client.send("GET", QStringLiteral("/rest/v1/company_members?select=user_id&company_id=eq.") + m_companyB, {}, token).array(), QJsonArray());
    QCOMPARE(client.send("GET", QStringLiteral("/rest/v1/audit_events?select=id&company_id=eq.") + m_companyB, {}, token).array(), QJsonArray());

    // The filter names B's row, but the policy hides it, so the request succeeds on no rows:
    // status 200 and an empty array, not a refusal.
    const HttpReply renamed = client.send("PATCH", QStringLiteral("/rest/v1/companies?id=eq.") + m_companyB, R"({"name":"taken"})", token, representation);
    QCOMPARE(renamed.status, 200);
    QCOMPARE(renamed.array(), QJsonArray());
    const QByteArray forged = QJsonDocument(QJsonObject{{"company_id", m_companyB}, {"actor_user_id", userId}, {"event_type", "x"}, {"entity_type", "y"}}).toJson();
    // Unlike the update, an insert has no row to be hidden from it, so the policy refuses it
    // outright, with 403 and the database's own code in the body.
    const HttpReply audit = client.send("POST", QStringLiteral("/rest/v1/audit_events"), forged, token, representation);
    QCOMPARE(audit.status, 403);
    QCOMPARE(audit.object().value(QStringLiteral("code")).toString(), QStringLiteral("42501"));
    // As with the PATCH, a delete that reaches no visible row answers with an empty array.
    QCOMPARE(client.send("DELETE", QStringLiteral("/rest/v1/user_presence?company_id=eq.") + m_companyB, {}, token, representation).array(), QJsonArray());

    // A refused write leaves nothing behind: the request's transaction is rolled back.
    QCOMPARE(client.sql(QStringLiteral("select name from companies where id = $1"), {m_companyB})[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("B"));
    QCOMPARE(client.sql(QStringLiteral("select 1 from audit_events where company_id = $1 and actor_user_id = $2"), {m_companyB, userId}).size(), 0);
    // The same write in the own company goes through, as the caller.
    const QByteArray own = QJsonDocument(QJsonObject{{"company_id", m_companyA}, {"actor_user_id", userId}, {"event_type", "auth.login"}, {"entity_type", "session"}}).toJson();
    // Differs from the refused request in the company, and in event and entity types. Unlike the
    // inserts made through runAs, this one stays in the database.
    const HttpReply written = client.send("POST", QStringLiteral("/rest/v1/audit_events"), own, token, representation);
    QCOMPARE(written.status, 201);
    // The request sent no metadata, so the empty object is what the stored row holds without it.
    QCOMPARE(written.array()[0].toObject().value(QStringLiteral("metadata")).toObject(), QJsonObject());
}

#include "moc_company_policy_test.cpp"
