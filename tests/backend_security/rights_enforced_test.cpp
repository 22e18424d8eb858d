/*
 * Checks over HTTP that the backend itself enforces members' rights, whatever the request claims.
 * initTestCase builds two companies, ten members of the first with differing rights, and the
 * records the cases refer to, keeping ids in m_names and tokens in m_tokens. The data functions
 * describe requests with names in braces; request() resolves them, sends them under the chosen
 * member's token and, where a query is given, looks in the database for what really happened. The
 * cases share that one set of records, so what one case writes is there for those after it.
 */
#include "rights_enforced_test.h"

#include "backend_test_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// Runs once before the cases. A failed QVERIFY here makes Qt Test skip them, so none runs against
// half-built data.
void RightsEnforcedTest::initTestCase()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    // Runs an insert that ends in "returning id" and hands back that id, ready to be stored under
    // a name.
    auto insertId = [&client](const QString &sql, const QStringList &params = {}) { return firstValue(client.sql(sql, params)); };
    m_names[QStringLiteral("A")] = insertId(QStringLiteral("insert into companies (name) values ('Rights A') returning id"));
    m_names[QStringLiteral("B")] = insertId(QStringLiteral("insert into companies (name) values ('Rights B') returning id"));
    // principal -> role and the rights of its stored permission row, "!" for a right taken away
    // (none: the role's defaults)
    const QList<QStringList> principals = {
        {"owner", "owner", ""},
        {"admin", "admin", ""},
        {"noCustomers", "office", "!can_view_customers,can_edit_rental_contracts"},
        {"contractsReader", "technician", "can_view_rental_contracts"},
        {"customerEditor", "technician", "can_view_customers,can_edit_customers"},
        {"viewer", "technician", "can_view_customers"},
        {"fieldTech", "technician", ""},
        {"surveyReader", "technician", "can_view_site_surveys"},
        {"noCalendar", "technician", "!can_view_interventions"},
        {"operator", "technician", ""},
    };
    // Each member belongs to company A alone; B exists to own a customer the members must not
    // reach. The id and the token are stored under the same principal name, so a case can act as a
    // member and also mention him in a body or query.
    for (const QStringList &p : principals) {
        const QString email = client.uniqueEmail(p[0].toLower());
        const QString id = client.createUser(email, QStringLiteral("Password-1"));
        client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, $3, true)"),
                   {m_names["A"], id, p[1]});
        // An empty third field writes no permission row at all, which is different from a row of
        // false values: the member then has what his role gives him.
        if (!p[2].isEmpty()) {
            QString columns, values;
            // Column names cannot be bound as parameters, so they are joined into the statement.
            // For noCustomers, "!can_view_customers,can_edit_rental_contracts" gives columns ",
            // can_view_customers, can_edit_rental_contracts" and values ", false, true"; the
            // leading commas continue the two fixed columns.
            for (const QString &right : p[2].split(u',')) {
                const bool granted = !right.startsWith(u'!');
                columns += QStringLiteral(", ") + right.mid(granted ? 0 : 1);
                values += granted ? QStringLiteral(", true") : QStringLiteral(", false");
            }
            client.sql(QStringLiteral("insert into company_member_permissions (company_id, user_id%1) values ($1, $2%2)").arg(columns, values),
                       {m_names["A"], id});
        }
        m_names[p[0]] = id;
        m_tokens[p[0]] = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
        QVERIFY(!m_tokens[p[0]].isEmpty());
    }
    // Inserted by SQL without created_by, which therefore stays null here and in contractA below.
    // The cases about authors kept on update rely on that null.
    m_names[QStringLiteral("customerA")] = insertId(
        QStringLiteral("insert into customers (company_id, last_name) values ($1, 'Rossi') returning id"), {m_names["A"]});
    m_names[QStringLiteral("customerB")] = insertId(
        QStringLiteral("insert into customers (company_id, last_name) values ($1, 'Bianchi') returning id"), {m_names["B"]});
    m_names[QStringLiteral("contractA")] = insertId(
        QStringLiteral("insert into rental_contracts (company_id, customer_id) values ($1, $2) returning id"),
        {m_names["A"], m_names["customerA"]});
    // The only survey in company A: the statistics and the survey reads expect exactly 1 because
    // of it. It has a scheduled time, so it also appears in the schedule.
    client.sql(QStringLiteral("insert into site_surveys (company_id, contact_name, email, phone, notes, address, scheduled_at)"
                              " values ($1, 'Anna Neri', 'anna@example.it', '333 1234567', 'Cancello sul retro', 'Via Roma 1',"
                              " now() + interval '1 day')"),
               {m_names["A"]});
    // The vault: one device of the owner waiting for approval, one approved; ten server
    // activation codes waiting; a support request made yesterday and one made now.
    const QString key = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    // Both devices belong to the owner and share the same key, so approval is what tells them
    // apart in the envelope cases.
    m_names[QStringLiteral("pendingDevice")] = insertId(
        QStringLiteral("insert into vault_devices (company_id, user_id, device_name, public_key) values ($1, $2, 'Nuovo', $3)"
                       " returning id"),
        {m_names["A"], m_names["owner"], key});
    m_names[QStringLiteral("approvedDevice")] = insertId(
        QStringLiteral("insert into vault_devices (company_id, user_id, device_name, public_key, approved, approved_by, approved_at)"
                       " values ($1, $2, 'Ufficio', $3, true, $2, now()) returning id"),
        {m_names["A"], m_names["owner"], key});
    // The series number goes in front of the company id before hashing, so the ten hashes differ.
    // With 30 minutes to live, the codes are still waiting when the case for an eleventh one runs.
    client.sql(QStringLiteral("insert into server_activation_codes (company_id, code_sha256, expires_at, created_by)"
                              " select $1::uuid, encode(sha256(convert_to(g::text || $1::text, 'UTF8')), 'hex'), now() + interval '30 minutes', $2"
                              " from generate_series(1, 10) g"),
               {m_names["A"], m_names["owner"]});
    // The operator is an ordinary technician in company A; this row is what sets him apart as a
    // developer for the support and server cases.
    client.sql(QStringLiteral("insert into platform_developers (user_id) values ($1)"), {m_names["operator"]});
    // Dated 25 hours back, one hour more than a day, while the next request takes the default
    // time. They are otherwise alike, so age alone explains their different outcomes.
    m_names[QStringLiteral("lapsedRequest")] = insertId(
        QStringLiteral("insert into support_requests (company_id, scopes, requested_duration_minutes, created_by, created_at)"
                       " values ($1, array['diagnostics'], 60, $2, now() - interval '25 hours') returning id"),
        {m_names["A"], m_names["owner"]});
    m_names[QStringLiteral("freshRequest")] = insertId(
        QStringLiteral("insert into support_requests (company_id, scopes, requested_duration_minutes, created_by)"
                       " values ($1, array['diagnostics'], 60, $2) returning id"),
        {m_names["A"], m_names["owner"]});
    // A random id stored in no table, for the cases that name a row which does not exist.
    m_names[QStringLiteral("unknown")] = insertId(QStringLiteral("select gen_random_uuid()"));
    const QString system = insertId(QStringLiteral("insert into systems (company_id, customer_id, name) values ($1, $2, 'Centrale')"
                                                   " returning id"),
                                    {m_names["A"], m_names["customerA"]});
    // Keeps the vault from being empty. The row names no value for active, and the reset case
    // counts it as active, so it depends on the column's default.
    client.sql(QStringLiteral("insert into vault_entries (company_id, customer_id, system_id, title, encrypted_value, nonce, mac)"
                              " values ($1, $2, $3, 'Codice installatore', 'x', 'x', 'x')"),
               {m_names["A"], m_names["customerA"], system});
}

// The statistics count the surveys a member could read himself: none without the surveys' right.
void RightsEnforcedTest::statisticsCountSurveysForTheirReadersOnly_data()
{
    QTest::addColumn<QString>("principal");
    QTest::addColumn<int>("counted");
    QTest::newRow("a technician without the surveys' right") << "fieldTech" << 0;
    QTest::newRow("a technician with it") << "surveyReader" << 1;
}

// A missing right is no error here: both members get 200, and only the number counted differs.
void RightsEnforcedTest::statisticsCountSurveysForTheirReadersOnly()
{
    QFETCH(QString, principal);
    QFETCH(int, counted);
    BackendTestClient client;
    const HttpReply reply = client.sendJson("POST", QStringLiteral("/rest/v1/rpc/company_statistics"),
                                            {{"p_company_id", m_names["A"]}, {"p_time_zone", "UTC"}}, m_tokens[principal]);
    QVERIFY2(reply.status == 200, reply.body.constData());
    // Adding up the months keeps the result independent of the month in which the survey is
    // counted.
    int total = 0;
    for (const QJsonValue &month : reply.object().value(QStringLiteral("surveys")).toArray())
        total += month.toObject().value(QStringLiteral("count")).toInt();
    QCOMPARE(total, counted);
}

// Adds the braces to each name before searching, so the name "A" touches "{A}" and not the A in
// "Anna", and a JSON object's opening brace is left alone. A name that is not in m_names stays in
// the text as written.
QString RightsEnforcedTest::resolve(QString text) const
{
    for (auto it = m_names.begin(); it != m_names.end(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

void RightsEnforcedTest::request_data()
{
    QTest::addColumn<QString>("principal");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    // Kept as text so that "0", which demands an empty answer, differs from "", which leaves the
    // number of rows unchecked.
    QTest::addColumn<QString>("rows");  // for reads: how many rows come back; else empty
    QTest::addColumn<QString>("check"); // a query whose first value must then be `expected`
    QTest::addColumn<QString>("expected");

    const QString customers = QStringLiteral("/rest/v1/customers?select=id&company_id=eq.{A}");
    const QString contracts = QStringLiteral("/rest/v1/rental_contracts?select=id&company_id=eq.{A}");
    // A read without the right succeeds with no rows instead of being refused. These counts must
    // come before the cases that post customers and contracts: the "Forged" customer added further
    // down would turn the 1 of the next case into 2.
    QTest::newRow("customers: no view right reads none") << "noCustomers" << QByteArray("GET") << customers << "" << 200 << "0" << "" << "";
    QTest::newRow("customers: view right reads") << "viewer" << QByteArray("GET") << customers << "" << 200 << "1" << "" << "";
    QTest::newRow("contracts: no right reads none") << "viewer" << QByteArray("GET") << contracts << "" << 200 << "0" << "" << "";
    QTest::newRow("contracts: view right reads") << "contractsReader" << QByteArray("GET") << contracts << "" << 200 << "1" << "" << "";
    // customerEditor holds no contract right of his own, yet reads the contract; viewer, who lacks
    // only can_edit_customers by comparison, got 0 above. The right to edit customers is thus what
    // opens the contracts.
    QTest::newRow("contracts: customer editor reads") << "customerEditor" << QByteArray("GET") << contracts << "" << 200 << "1" << "" << "";

    const QString contractCustomer = QStringLiteral("select customer_id::text from rental_contracts where id = '{contractA}'");
    // The owner may edit the contract, so the refusal concerns the customer of company B. The
    // query then confirms that the link still points to customerA.
    QTest::newRow("contract moved to another company's customer")
        << "owner" << QByteArray("PATCH") << "/rest/v1/rental_contracts?id=eq.{contractA}" << R"({"customer_id":"{customerB}"})"
        << 403 << "" << contractCustomer << "{customerA}";
    // This member may edit contracts but not view customers. The check on the contract's customer
    // must not depend on what he can read, or saving the contract with its present customer would
    // fail.
    QTest::newRow("contract editor without customers' read right keeps own customer")
        << "noCustomers" << QByteArray("PATCH") << "/rest/v1/rental_contracts?id=eq.{contractA}" << R"({"customer_id":"{customerA}"})"
        << 204 << "" << contractCustomer << "{customerA}";

    const QString active = QStringLiteral("select active::text from companies where id = '{A}'");
    // Together with the next case this shows that the limit is on the column: the same admin may
    // change the city of the same company, but not its active flag.
    QTest::newRow("admin switches the company off") << "admin" << QByteArray("PATCH") << "/rest/v1/companies?id=eq.{A}"
                                                    << R"({"active":false})" << 403 << "" << active << "true";
    QTest::newRow("admin edits the profile") << "admin" << QByteArray("PATCH") << "/rest/v1/companies?id=eq.{A}"
                                             << R"({"city":"Pavia"})" << 204 << "" << "select city from companies where id = '{A}'" << "Pavia";

    // The forged author and date do not get the request refused; they are replaced. The query
    // wants the caller as author and a time within the last hour, which neither the owner's id nor
    // 2001 would satisfy.
    QTest::newRow("author and time set by the backend")
        << "customerEditor" << QByteArray("POST") << "/rest/v1/customers"
        << R"({"company_id":"{A}","last_name":"Forged","created_by":"{owner}","created_at":"2001-01-01T00:00:00Z"})" << 201 << ""
        << "select (created_by = '{customerEditor}' and created_at > now() - interval '1 hour')::text from customers where last_name = 'Forged' and company_id = '{A}'"
        << "true";
    QTest::newRow("contract author and time set by the backend")
        << "noCustomers" << QByteArray("POST") << "/rest/v1/rental_contracts"
        << R"({"company_id":"{A}","customer_id":"{customerA}","title":"Forged","created_by":"{owner}","created_at":"2001-01-01T00:00:00Z"})"
        << 201 << ""
        << "select (created_by = '{noCustomers}' and created_at > now() - interval '1 hour')::text from rental_contracts where title = 'Forged'"
        << "true";
    // The update is accepted, but both fields must keep their stored values. The contract was
    // created without an author, so null has to remain, and any date after 2002 shows that the
    // 2001 stamp was not taken.
    QTest::newRow("contract author kept on update")
        << "noCustomers" << QByteArray("PATCH") << "/rest/v1/rental_contracts?id=eq.{contractA}"
        << R"({"created_by":"{noCustomers}","created_at":"2001-01-01T00:00:00Z"})" << 204 << ""
        << "select (created_by is null and created_at > '2002-01-01')::text from rental_contracts where id = '{contractA}'" << "true";
    // Two different outcomes for the forged stamps: the technician's completion gets the present
    // time, while validation is emptied, since the intervention is still awaiting it.
    QTest::newRow("completion and validation stamped by the backend")
        << "fieldTech" << QByteArray("POST") << "/rest/v1/interventions"
        << R"({"company_id":"{A}","customer_id":"{customerA}","status":"awaiting_validation","description":"Stamped","started_at":"2025-03-05T08:00:00Z","completed_at":"2025-03-05T09:00:00Z","work_performed":"Fatto","signed_by_name":"Anna Rossi","signature_base64":"iVBORw0KGgo=","technician_completed_at":"2001-01-01T00:00:00Z","validated_at":"2001-01-01T00:00:00Z"})"
        << 201 << ""
        << "select (technician_completed_at > now() - interval '1 hour' and validated_at is null)::text from interventions"
           " where description = 'Stamped' and company_id = '{A}'"
        << "true";
    // The viewer may read customers but not edit them, so he may not record having created one.
    // The zero count shows that no entry was left behind.
    QTest::newRow("audit entry of a right the member lacks")
        << "viewer" << QByteArray("POST") << "/rest/v1/audit_events"
        << R"({"company_id":"{A}","actor_user_id":"{viewer}","event_type":"customer.create","entity_type":"customer"})" << 403 << ""
        << "select count(*)::text from audit_events where actor_user_id = '{viewer}' and event_type = 'customer.create'" << "0";
    // The entry is accepted, but its label must be customerA's last name, "Rossi", and not the one
    // sent.
    QTest::newRow("audit label taken from the record")
        << "customerEditor" << QByteArray("POST") << "/rest/v1/audit_events"
        << R"({"company_id":"{A}","actor_user_id":"{customerEditor}","event_type":"customer.updated","entity_type":"customer","entity_id":"{customerA}","entity_label":"Forged"})"
        << 201 << ""
        << "select entity_label from audit_events where actor_user_id = '{customerEditor}' and event_type = 'customer.updated'" << "Rossi";
    // Surveys in full only with their own right; the calendar reads the scheduled ones through a
    // view of the columns it shows.
    const QString surveys = QStringLiteral("/rest/v1/site_surveys?select=id,email,phone,notes&company_id=eq.{A}");
    // The same fieldTech who gets 0 rows from the full table below gets 1 from this view, so the
    // calendar works without opening the contact details.
    const QString schedule = QStringLiteral("/rest/v1/site_survey_schedule?select=id,contact_name,address,scheduled_at&company_id=eq.{A}");
    QTest::newRow("surveys: the calendar's reader reads none in full") << "fieldTech" << QByteArray("GET") << surveys << "" << 200 << "0"
                                                                       << "" << "";
    QTest::newRow("surveys: their reader reads them in full") << "surveyReader" << QByteArray("GET") << surveys << "" << 200 << "1" << ""
                                                              << "";
    QTest::newRow("surveys: the calendar's reader reads the schedule") << "fieldTech" << QByteArray("GET") << schedule << "" << 200 << "1"
                                                                       << "" << "";
    // The view has no such column, so asking for it is a bad request (400) and not an empty
    // answer.
    QTest::newRow("surveys: the schedule names no e-mail")
        << "fieldTech" << QByteArray("GET") << "/rest/v1/site_survey_schedule?select=email&company_id=eq.{A}" << "" << 400 << "" << ""
        << "";
    // The view has a condition of its own: a technician whose can_view_interventions was taken
    // away finds it empty.
    QTest::newRow("surveys: no right to the calendar, no schedule")
        << "noCalendar" << QByteArray("GET") << schedule << "" << 200 << "0" << "" << "";

    // Filled in two steps: arg() puts a name such as "{pendingDevice}" in place of %1 while the
    // table is built, and resolve() turns that name into the id when the case runs. The two vault
    // cases therefore send bodies that differ in the device alone.
    const QString envelope = QStringLiteral(
        R"({"company_id":"{A}","device_id":"%1","key_version":1,"ephemeral_public_key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","encrypted_company_key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","nonce":"AAAAAAAAAAAAAAAA","mac":"AAAAAAAAAAAAAAAAAAAAAA=="})");
    const QString envelopes = QStringLiteral("select count(*)::text from vault_key_envelopes where device_id = '%1'");
    QTest::newRow("vault: the key sealed for a device nobody approved")
        << "owner" << QByteArray("POST") << "/rest/v1/vault_key_envelopes" << envelope.arg("{pendingDevice}") << 403 << ""
        << envelopes.arg("{pendingDevice}") << "0";
    QTest::newRow("vault: the key sealed for an approved device")
        << "owner" << QByteArray("POST") << "/rest/v1/vault_key_envelopes" << envelope.arg("{approvedDevice}") << 201 << ""
        << envelopes.arg("{approvedDevice}") << "1";

    // Reads the status as the server's own function reports it, so the lapsed request must show as
    // "expired" as well as being refused.
    const QString requestState = QStringLiteral("select public.support_request_json(r) ->> 'status' from support_requests r where id = '%1'");
    QTest::newRow("support: yesterday's request has lapsed")
        << "operator" << QByteArray("POST") << "/rest/v1/rpc/developer_activate_support_access" << R"({"p_request_id":"{lapsedRequest}"})"
        << 400 << "" << requestState.arg("{lapsedRequest}") << "expired";
    QTest::newRow("support: today's request is accepted")
        << "operator" << QByteArray("POST") << "/rest/v1/rpc/developer_activate_support_access" << R"({"p_request_id":"{freshRequest}"})"
        << 200 << "" << requestState.arg("{freshRequest}") << "active";

    // Refusals answered as such, with their text, not as server failures.
    QTest::newRow("an eleventh activation code")
        << "owner" << QByteArray("POST") << "/rest/v1/rpc/company_generate_server_activation_code"
        << R"({"p_company_id":"{A}","p_name":"Sede","p_lifetime_minutes":30})" << 409 << ""
        << "select count(*)::text from server_activation_codes where company_id = '{A}'" << "10";
    // Neither the zone nor the device exists. No query follows, as the 404 is all that is
    // expected.
    QTest::newRow("an alarm zone that is not there")
        << "owner" << QByteArray("POST") << "/rest/v1/rpc/save_alarm_zone"
        << R"({"p_zone_id":"{unknown}","p_company_id":"{A}","p_device_id":"{unknown}","p_zone_number":1,"p_name":"Ingresso","p_zone_type":"instant","p_notes":null,"p_area_ids":[]})"
        << 404 << "" << "" << "";
    QTest::newRow("a server of another company")
        << "operator" << QByteArray("POST") << "/rest/v1/rpc/developer_delete_server" << R"({"p_company_id":"{A}","p_server_id":"{unknown}"})"
        << 404 << "" << "" << "";
    // The entry made in initTestCase is what blocks the reset; it must still be there and active
    // afterwards.
    QTest::newRow("a vault emptied while it holds codes")
        << "owner" << QByteArray("POST") << "/rest/v1/rpc/reset_empty_vault_for_owner" << R"({"p_company_id":"{A}"})" << 409 << ""
        << "select count(*)::text from vault_entries where company_id = '{A}' and active" << "1";

    // The city travels with the forged fields and must be saved. Its new value shows that the
    // update took place and that only author and time were held back, not the whole request.
    QTest::newRow("author kept on update")
        << "customerEditor" << QByteArray("PATCH") << "/rest/v1/customers?id=eq.{customerA}"
        << R"({"created_by":"{customerEditor}","created_at":"2001-01-01T00:00:00Z","city":"Lodi"})" << 204 << ""
        << "select (created_by is null and created_at > '2002-01-01' and city = 'Lodi')::text from customers where id = '{customerA}'" << "true";
}

void RightsEnforcedTest::request()
{
    QFETCH(QString, principal);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QString, rows);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    BackendTestClient client;
    // Path and body are resolved only now, because the data table holds names, not ids. The reads
    // resolve an empty body and send it as it is.
    const HttpReply reply = client.send(method, resolve(path), resolve(body).toUtf8(), m_tokens.value(principal),
                                        {{"Content-Type", "application/json"}});
    // The answer's body is printed on failure, since it usually tells why the status differs.
    QVERIFY2(reply.status == status, reply.body.constData());
    if (!rows.isEmpty())
        QCOMPARE(QString::number(reply.array().size()), rows);
    // The query carries no member's token, so a count of 0 does not come from the rights under
    // test. The expected value is resolved too, as it may be a name such as "{customerA}".
    if (!check.isEmpty())
        QCOMPARE(firstValue(client.sql(resolve(check))), resolve(expected));
}

#include "moc_rights_enforced_test.cpp"
