/*
 * Runs the self-ticketing procedures against a live test backend and compares what each kind of
 * caller gets back. One company, its customers and their signed-in contacts are built once in
 * initTestCase and shared by the tests, which Qt Test runs in declaration order, so a test that
 * changes shared rows must leave them as later ones expect. Calls go through SelfTicketingService
 * on a particular caller's client, while direct SQL sets up states and reads back rows. Refusals
 * arrive as exceptions, which outcome() turns into short strings that can be compared with an
 * expected code.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/tickets/self_ticketing_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>
#include <memory>

// Self-ticketing as the backend enforces it: who reaches which tickets and accounts, the codes
// each refusal carries, the invitation's mail and activation, and a converted ticket following
// its intervention.
class SelfTicketingBackendTest : public QObject
{
    Q_OBJECT

private:
    // A user together with the client signed in as that user, so a test can act as the contact and
    // also use its address or id. The unique_ptr makes it movable but not copyable, so tests reach
    // a stored contact through the member itself.
    struct Contact
    {
        TestUser user;
        std::unique_ptr<BackendClient> client;
    };

    // Handed to Platform by address, so it has to outlive whatever reads preferences. Members are
    // destroyed in reverse order, and being declared first makes it the last to go.
    FakePreferences m_preferences;
    // Declared ahead of the contacts and their clients, so those are destroyed while the backend
    // still exists.
    std::unique_ptr<TestBackend> m_backend;
    TestCompany m_company;
    // A second company whose owner has full standing there and none in m_company. Its refusals
    // therefore come from the company boundary and not from a low role.
    TestCompany m_other;
    QString m_customerA;
    QString m_customerB;
    // Has an active contact like the others, so a refused creation here can only turn on the
    // contract flag.
    QString m_customerNoContract;
    Contact m_contactA;
    Contact m_contactB;
    // Belongs to customer A just as contact A does. The account status is the one difference that
    // matters between the two.
    Contact m_revoked;
    Contact m_contactNoContract;
    // Signed in with the same credentials as m_company.admin but with TestDevice::None. The same
    // person is accepted through one client and refused through this one.
    std::unique_ptr<BackendClient> m_unapprovedAdmin;
    QString m_ticket; // of customer A, opened by contact A

    // Reads and writes rows without going through a client's permissions, which is how the tests
    // can inspect tables that tablesAreClosed() shows are refused to clients.
    QList<QJsonObject> sql(const QString &query, const QStringList &params = {})
    {
        return m_backend->sql(query, params);
    }
    // Reads a single value, which the query must name "v". With no rows, value(0) yields an empty
    // object and the result is an empty string instead of a crash, so a comparison fails cleanly.
    // Going through QVariant lets a number come back as text too.
    QString value(const QString &query, const QStringList &params = {})
    {
        return sql(query, params).value(0).value(QStringLiteral("v")).toVariant().toString();
    }

    // Returns the new customer's id. Parameters travel as text, so the contract flag is sent as
    // "true" or "false" and cast to boolean in the statement.
    QString addCustomer(const QString &companyId, bool contract)
    {
        return value(QStringLiteral("insert into public.customers (company_id, customer_type, company_name,"
                                    " has_assistance_contract) values ($1::uuid, 'company', $2, $3::boolean)"
                                    " returning id::text as v"),
                     {companyId, TestBackend::uniqueName(QStringLiteral("Cliente")), contract ? "true" : "false"});
    }

    // Builds a contact in a chosen state by inserting its account row directly, with sent and
    // activation times already filled. No invitation is made, so no mail is sent and none of the
    // invitation limits are touched. The account always belongs to m_company, so the customer id
    // must be one of that company's.
    Contact addContact(const QString &customerId, const QString &status)
    {
        Contact contact;
        contact.user = m_backend->createUser();
        contact.client = m_backend->newClient();
        m_backend->signIn(*contact.client, contact.user.email, contact.user.password, TestDevice::None);
        // The address is stored in lower case, the form the invitation tests also expect to read
        // back. The "invite active" row relies on it by inviting the same address in capitals.
        sql(QStringLiteral(
                "insert into public.self_ticketing_accounts (company_id, customer_id, email, status, user_id,"
                " sent_at, activated_at) values ($1::uuid, $2::uuid, lower($3), $4, $5::uuid, now(), now())"),
            {m_company.id, customerId, contact.user.email, status, contact.user.id});
        return contact;
    }

    // The JSON scope for calls made by name. An empty customer id becomes an explicit null under a
    // key that is still present, which is how staff address the whole company.
    static QJsonObject scope(const QString &companyId, const QString &customerId)
    {
        return {{QStringLiteral("companyId"), companyId},
                {QStringLiteral("customerId"),
                 customerId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(customerId)}};
    }
    // The typed counterpart of scope(), for the service methods that take a TicketScope. An empty
    // customer id becomes nullopt, so both helpers follow the same convention.
    static TicketScope scopeOf(const QString &companyId, const QString &customerId)
    {
        return TicketScope(companyId, customerId.isEmpty() ? std::nullopt : std::optional<QString>(customerId));
    }
    // Takes the object by value and returns the changed copy, so a shared scope is never altered
    // and calls can be nested to add several keys. An existing key is overwritten.
    static QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
    {
        object.insert(key, value);
        return object;
    }

    // "ok", the procedure's message for a coded refusal, "42501" for a plain one, or the
    // function's HTTP status.
    static QString outcome(const std::function<void()> &run)
    {
        // Only the two backend exception types are translated. Anything else leaves this function
        // and fails the test, so an unrelated error can't pass for an expected refusal.
        try {
            run();
            return QStringLiteral("ok");
        } catch (const PostgrestException &error) {
            // 42501 is PostgreSQL's insufficient_privilege code, and its message text is not
            // compared. For any other code the message itself is the result, such as
            // "active_contract_required".
            return error.code() == QLatin1String("42501") ? QStringLiteral("42501") : error.message();
        } catch (const FunctionException &error) {
            // Details that are not a JSON object parse to an empty one, which leaves the code
            // empty and falls through to the HTTP status below.
            const QJsonObject details = QJsonDocument::fromJson(error.details().toUtf8()).object();
            const QString code = details.value(QStringLiteral("error")).toString();
            // An underscore marks a machine code: "invalid_email" is returned as it is. An error
            // text without one is replaced by the status, which is how a non-admin's invitation
            // comes out as "403".
            return code.contains(u'_') ? code : QString::number(error.status());
        }
    }

    // Opens a ticket in m_company as the given client's user and returns its id. A refusal is
    // thrown, not returned, so the refusal rows can wrap this call in outcome() while the other
    // tests simply let it propagate.
    QString openTicket(BackendClient &client, const QString &customerId,
                       const QString &subject = QStringLiteral("Sirena"))
    {
        SelfTicketingService service(client);
        // The service is a local object, so the task is awaited to its end here, before the
        // service goes out of scope.
        const QJsonValue created =
            awaitTask(service.call(QStringLiteral("create"),
                                   with(with(with(scope(m_company.id, customerId), QStringLiteral("subject"), subject),
                                             QStringLiteral("description"), QStringLiteral("Suona di notte")),
                                        QStringLiteral("systemId"), QJsonValue(QJsonValue::Null))));
        return created.toObject().value(QStringLiteral("id")).toString();
    }

    // Null columns are turned into empty strings, so "no technician" and "no intervention" compare
    // as "". An unknown id gives an empty object.
    QJsonObject ticketRow(const QString &id)
    {
        return sql(QStringLiteral("select status, coalesce(assigned_to::text, '') as assigned_to,"
                                  " coalesce(intervention_id::text, '') as intervention_id from public.self_tickets"
                                  " where id = $1::uuid"),
                   {id})
            .value(0);
    }

private slots:
    // Each step uses the ids made by the ones before it: companies, then customers, then contacts,
    // then the shared ticket. Preferences are installed before the backend and its clients are
    // created.
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        // Setup failures are reported through QFAIL with their message. Qt Test then skips the
        // test functions, which would otherwise run on empty ids and null clients.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_company = m_backend->createCompany();
            m_other = m_backend->createCompany();
            m_customerA = addCustomer(m_company.id, true);
            m_customerB = addCustomer(m_company.id, true);
            m_customerNoContract = addCustomer(m_company.id, false);
            m_contactA = addContact(m_customerA, QStringLiteral("active"));
            m_contactB = addContact(m_customerB, QStringLiteral("active"));
            m_revoked = addContact(m_customerA, QStringLiteral("revoked"));
            m_contactNoContract = addContact(m_customerNoContract, QStringLiteral("active"));
            m_unapprovedAdmin = m_backend->newClient();
            // A second session for the existing admin, with no device set up for it. The role is
            // right, so only the device can account for the refusal in the "unapproved reads" row.
            m_backend->signIn(*m_unapprovedAdmin, m_company.admin.user.email, m_company.admin.user.password,
                              TestDevice::None);
            // Opened last because it needs contact A's client and account. It stays without a
            // technician, which the "contact messages" row depends on.
            m_ticket = openTicket(*m_contactA.client, m_customerA);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Expects the second ticket's number to be exactly one above m_ticket's, so no other ticket
    // may be opened in this company in between. It therefore has to stay ahead of the other tests
    // that open tickets.
    void numbersCountPerCompany()
    {
        // The owner's device takes notices: a new ticket queues one of category "tickets".
        sql(QStringLiteral("insert into relay.push_registrations (company_id, user_id, installation, platform,"
                           " revocation_hash, expires_at) values ($1::uuid, $2::uuid, 'tickets-test', 'linux',"
                           " '\\x00'::bytea, now() + interval '1 day')"),
            {m_company.id, m_company.owner.user.id});
        // Opened by another customer's contact, so consecutive numbers show that the count is
        // shared across the company and not kept per customer.
        const QString second = openTicket(*m_contactB.client, m_customerB);
        const QList<QJsonObject> rows = sql(
            QStringLiteral("select number from public.self_tickets where id in ($1::uuid, $2::uuid) order by number"),
            {m_ticket, second});
        // QCOMPARE returns from the test on a mismatch, so the at(0) and at(1) below are never
        // reached with fewer than two rows.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).value(QStringLiteral("number")).toInt(),
                 rows.at(0).value(QStringLiteral("number")).toInt() + 1);
        // The staff's whole list holds both customers' tickets; a contact's only its own.
        const QList<SelfTicket> staff =
            awaitTask(SelfTicketingService(*m_company.technician.client).tickets(scopeOf(m_company.id, {})));
        // A lower bound is enough here: the list is company-wide, and the point is that staff see
        // tickets of both customers.
        QVERIFY(staff.size() >= 2);
        const QList<SelfTicket> own =
            awaitTask(SelfTicketingService(*m_contactA.client).tickets(scopeOf(m_company.id, m_customerA)));
        for (const SelfTicket &ticket : own)
            QVERIFY(ticket.id() != second);
        // The loop above would pass on an empty list without checking anything. This shows that
        // contact A really does receive its own ticket.
        QVERIFY(!own.isEmpty());
        // Counted by the second ticket's id, so notices about other tickets don't enter. m_ticket
        // was opened before the registration existed and could not serve for this check.
        QCOMPARE(value(QStringLiteral("select count(*)::text as v from relay.push_queue where data ->> 'entityId' = $1"
                                      " and data ->> 'category' = 'tickets'"),
                       {second}),
                 QStringLiteral("1"));
    }

    // "action" selects the branch in refusals(), and "expected" is the string outcome() gives for
    // it. Each action text must match a branch exactly. Rows run in this order and share m_ticket,
    // so a row that changes it has to put it back.
    void refusals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a contact reads another customer's tickets") << "contact reads other"
                                                                    << "42501";
        QTest::newRow("a contact updates a ticket") << "contact updates"
                                                    << "42501";
        QTest::newRow("a contact lists technicians") << "contact technicians"
                                                     << "42501";
        QTest::newRow("a contact reads the accounts") << "contact summary"
                                                      << "42501";
        QTest::newRow("a revoked contact reads") << "revoked reads"
                                                 << "42501";
        // Runs while the technician has no extra permissions. The next row grants tickets.edit and
        // withdraws it again, so the later technician rows also start from the plain role.
        QTest::newRow("a member without tickets.edit saves") << "technician saves"
                                                             << "42501";
        QTest::newRow("a non-admin with tickets.edit assigns") << "editor assigns"
                                                               << "42501";
        QTest::newRow("a non-admin converts") << "technician converts"
                                              << "42501";
        // The one plain refusal that is not 42501: invitations are answered by a function, so
        // outcome() reports the HTTP status.
        QTest::newRow("a non-admin invites") << "technician invites"
                                             << "403";
        QTest::newRow("a non-admin reads the accounts") << "technician summary"
                                                        << "42501";
        QTest::newRow("another company's member reads") << "other reads"
                                                        << "42501";
        QTest::newRow("another company's owner opens the thread") << "other messages"
                                                                  << "42501";
        QTest::newRow("an admin on an unapproved device reads") << "unapproved reads"
                                                                << "42501";
        QTest::newRow("staff open a ticket") << "staff creates"
                                             << "42501";
        QTest::newRow("create without an assistance contract") << "no contract creates"
                                                               << "active_contract_required";
        QTest::newRow("create after the contract end") << "ended creates"
                                                       << "active_contract_required";
        QTest::newRow("an eleventh ticket within the hour") << "rate limited"
                                                            << "ticket_rate_limited";
        QTest::newRow("a technician no longer in the team") << "invalid technician"
                                                            << "invalid_technician";
        // Holds only while m_ticket has no technician. Contrast messageAccess(), where the same
        // call succeeds for a contact once one is assigned.
        QTest::newRow("a contact's thread before assignment") << "contact messages"
                                                              << "ticket_technician_required";
        QTest::newRow("invite a malformed address") << "invite malformed"
                                                    << "invalid_email";
        QTest::newRow("invite without an assistance contract") << "invite no contract"
                                                               << "active_contract_required";
        QTest::newRow("invite an active contact") << "invite active"
                                                  << "account_already_active";
    }

    // Chooses one closure by name and runs it once through outcome(). Building the closure does
    // nothing by itself, so whatever setup it contains happens inside that call.
    void refusals()
    {
        QFETCH(QString, action);
        QFETCH(QString, expected);
        // The customer is left null, the company-wide scope staff use. A contact has to name its
        // own customer, which is why "contact updates" builds its input separately.
        const QJsonObject ticketScope = with(scope(m_company.id, {}), QStringLiteral("ticketId"), m_ticket);
        // Sends status and technician together, as the procedure expects both. An empty assignedTo
        // means no technician, so calling it with "open" and "" returns the ticket to its initial
        // state.
        const auto update = [&](BackendClient &client, const QString &status, const QString &assignedTo) {
            QJsonObject input = with(ticketScope, QStringLiteral("status"), status);
            input.insert(QStringLiteral("assignedTo"), assignedTo);
            awaitTask(SelfTicketingService(client).call(QStringLiteral("update"), input));
        };
        // Passes the address on exactly as given, so the malformed and upper-case spellings reach
        // the service unchanged.
        const auto invite = [&](BackendClient &client, const QString &customerId, const QString &email) {
            awaitTask(SelfTicketingService(client).invite(
                with(scope(m_company.id, customerId), QStringLiteral("email"), email)));
        };
        // Stays empty when no branch matches, which the QVERIFY2 after the chain detects.
        std::function<void()> run;
        if (action == "contact reads other")
            run = [&] {
                awaitTask(SelfTicketingService(*m_contactA.client).tickets(scopeOf(m_company.id, m_customerB)));
            };
        else if (action == "contact updates")
            run = [&] {
                // Uses contact A's own customer and own ticket, so the scope is in order and the
                // refusal concerns the operation itself.
                QJsonObject input = with(scope(m_company.id, m_customerA), "ticketId", m_ticket);
                input.insert("status", "closed");
                input.insert("assignedTo", "");
                awaitTask(SelfTicketingService(*m_contactA.client).call("update", input));
            };
        else if (action == "contact technicians")
            run = [&] {
                awaitTask(SelfTicketingService(*m_contactA.client).technicians(scopeOf(m_company.id, m_customerA)));
            };
        else if (action == "contact summary")
            run = [&] {
                awaitTask(SelfTicketingService(*m_contactA.client).call("summary", scope(m_company.id, m_customerA)));
            };
        else if (action == "revoked reads")
            run = [&] {
                // The customer is the one this contact belonged to, so the revoked status alone
                // decides.
                awaitTask(SelfTicketingService(*m_revoked.client).tickets(scopeOf(m_company.id, m_customerA)));
            };
        else if (action == "technician saves")
            run = [&] { update(*m_company.technician.client, "accepted", ""); };
        else if (action == "editor assigns")
            run = [&] {
                // Written as an upsert so that it works whether or not the technician already has
                // a permissions row.
                sql("insert into public.company_member_permissions (company_id, user_id, feature_permissions)"
                    " values ($1::uuid, $2::uuid, '{\"tickets.edit\": true}')"
                    " on conflict (company_id, user_id) do update set feature_permissions = "
                    "excluded.feature_permissions",
                    {m_company.id, m_company.technician.user.id});
                // The status alone is the editor's to change; the technician is not.
                update(*m_company.technician.client, "accepted", "");
                // The refusal expected here is caught only to restore shared state, then passed on
                // for outcome() to read.
                try {
                    update(*m_company.technician.client, "accepted", m_company.technician.user.id);
                } catch (...) {
                    // Without this, the technician would keep tickets.edit and the later rows and
                    // tests would no longer see an ordinary member.
                    sql("delete from public.company_member_permissions where company_id = $1::uuid and user_id = "
                        "$2::uuid",
                        {m_company.id, m_company.technician.user.id});
                    // The first update above was accepted and left m_ticket at "accepted". The
                    // owner sets it back to "open" with no technician.
                    update(*m_company.owner.client, "open", "");
                    // A bare throw passes on the same exception with its type intact, which
                    // outcome() needs to pick the right handler.
                    throw;
                }
            };
        else if (action == "technician converts")
            run = [&] { awaitTask(SelfTicketingService(*m_company.technician.client).convertTicket(m_ticket)); };
        else if (action == "technician invites")
            run = [&] { invite(*m_company.technician.client, m_customerA, TestBackend::uniqueEmail("referente")); };
        else if (action == "technician summary")
            run = [&] {
                awaitTask(SelfTicketingService(*m_company.technician.client)
                              .call("summary", scope(m_company.id, m_customerA)));
            };
        else if (action == "other reads")
            run = [&] {
                awaitTask(SelfTicketingService(*m_other.owner.client).tickets(scopeOf(m_company.id, {})));
            };
        else if (action == "other messages")
            run = [&] { awaitTask(SelfTicketingService(*m_other.owner.client).messageAccess(m_ticket)); };
        else if (action == "unapproved reads")
            run = [&] { awaitTask(SelfTicketingService(*m_unapprovedAdmin).tickets(scopeOf(m_company.id, {}))); };
        else if (action == "staff creates")
            run = [&] { openTicket(*m_company.owner.client, m_customerA); };
        else if (action == "no contract creates")
            run = [&] { openTicket(*m_contactNoContract.client, m_customerNoContract); };
        else if (action == "ended creates")
            run = [&] {
                // The end date is set to yesterday while the customer's contract flag remains
                // true, so this row tests the date alone, unlike "no contract creates".
                sql("insert into public.self_ticketing_contract_ends (customer_id, company_id, end_date)"
                    " values ($1::uuid, $2::uuid, current_date - 1)",
                    {m_customerB, m_company.id});
                // The ticket call below is expected to throw, and the guard runs during unwinding
                // as well. Contact B opens tickets in later tests, which would be refused if this
                // row stayed in place.
                const auto restore = qScopeGuard([&] {
                    sql("delete from public.self_ticketing_contract_ends where customer_id = $1::uuid", {m_customerB});
                });
                openTicket(*m_contactB.client, m_customerB);
            };
        else if (action == "rate limited")
            run = [&] {
                // A throwaway contact uses up the hourly allowance, leaving contact B's free for
                // the tickets that later tests open.
                const Contact busy = addContact(m_customerA, "active");
                // Ten tickets, numbered 0 to 9, are within the limit. The call after the loop is
                // the eleventh and brings the refusal.
                for (int i = 0; i < 10; ++i)
                    openTicket(*busy.client, m_customerA, QStringLiteral("Richiesta %1").arg(i));
                openTicket(*busy.client, m_customerA);
            };
        else if (action == "invalid technician")
            run = [&] { update(*m_company.owner.client, "open", "00000000-0000-4000-8000-000000000000"); };
        else if (action == "contact messages")
            run = [&] { awaitTask(SelfTicketingService(*m_contactA.client).messageAccess(m_ticket)); };
        else if (action == "invite malformed")
            run = [&] { invite(*m_company.owner.client, m_customerA, "non-un-indirizzo"); };
        else if (action == "invite no contract")
            run = [&] { invite(*m_company.owner.client, m_customerNoContract, TestBackend::uniqueEmail("referente")); };
        else if (action == "invite active")
            run = [&] { invite(*m_company.owner.client, m_customerA, m_contactA.user.email.toUpper()); };
        // Fails with the action's name when a data row has no matching branch, instead of calling
        // an empty std::function, which would throw bad_function_call.
        QVERIFY2(run, qPrintable(action));
        QCOMPARE(outcome(run), expected);
    }

    // The staff's thread is open at once; the contact's once a technician is assigned.
    void messageAccess()
    {
        const QString ticket = openTicket(*m_contactB.client, m_customerB);
        // Granted while the ticket still has no technician, and the result is the id of the
        // company the ticket belongs to.
        QCOMPARE(awaitTask(SelfTicketingService(*m_company.technician.client).messageAccess(ticket)), m_company.id);
        QJsonObject input = with(scope(m_company.id, m_customerB), QStringLiteral("ticketId"), ticket);
        input.insert(QStringLiteral("status"), QStringLiteral("accepted"));
        // Status and technician change in one call, so the history check below also shows that
        // this adds a single line and not two.
        input.insert(QStringLiteral("assignedTo"), m_company.technician.user.id);
        awaitTask(SelfTicketingService(*m_company.admin.client).call(QStringLiteral("update"), input));
        QCOMPARE(awaitTask(SelfTicketingService(*m_contactB.client).messageAccess(ticket)), m_company.id);
        // Saved: a history line for the new status, none for an unchanged one.
        const QList<TicketHistoryEntry> history =
            awaitTask(SelfTicketingService(*m_contactB.client).history(scopeOf(m_company.id, m_customerB), ticket));
        // The ticket has been opened and updated once, giving two entries, with the later one
        // last. The size check also protects the at(1) that follows.
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(1).status, QStringLiteral("accepted"));
    }

    // A converted ticket: the intervention is the converting admin's, refuses a second conversion
    // and any update, and the ticket follows its intervention's status and technician.
    void conversionAndFollowing()
    {
        const QString ticket = openTicket(*m_contactB.client, m_customerB);
        SelfTicketingService admin(*m_company.admin.client);
        // Keeps the status "open" and only sets a technician, so the later move to "accepted" can
        // be attributed to the conversion.
        QJsonObject input = with(scope(m_company.id, {}), QStringLiteral("ticketId"), ticket);
        input.insert(QStringLiteral("status"), QStringLiteral("open"));
        input.insert(QStringLiteral("assignedTo"), m_company.technician.user.id);
        awaitTask(admin.call(QStringLiteral("update"), input));
        const QString intervention = awaitTask(admin.convertTicket(ticket));
        const QJsonObject row =
            sql(QStringLiteral("select created_by::text as created_by, customer_id::text as customer_id,"
                               " technician_user_id::text as technician, status from public.interventions"
                               " where id = $1::uuid"),
                {intervention})
                .value(0);
        // The creator is the admin who converted, not the contact who opened the ticket. Customer
        // and technician are carried over from the ticket.
        QCOMPARE(row.value(QStringLiteral("created_by")).toString(), m_company.admin.user.id);
        QCOMPARE(row.value(QStringLiteral("customer_id")).toString(), m_customerB);
        QCOMPARE(row.value(QStringLiteral("technician")).toString(), m_company.technician.user.id);
        QCOMPARE(ticketRow(ticket).value(QStringLiteral("status")).toString(), QStringLiteral("accepted"));
        QCOMPARE(ticketRow(ticket).value(QStringLiteral("intervention_id")).toString(), intervention);

        QCOMPARE(outcome([&] { awaitTask(admin.convertTicket(ticket)); }),
                 QStringLiteral("linked_intervention_managed"));
        // The very input that was accepted before the conversion is sent again, so the link to an
        // intervention is the only thing that can cause the refusal.
        QCOMPARE(outcome([&] { awaitTask(admin.call(QStringLiteral("update"), input)); }),
                 QStringLiteral("linked_intervention_managed"));

        // Pairs each intervention status with the ticket status it must produce. The steps are
        // applied in sequence to one intervention, so each starts from the state the previous one
        // left. The mapping is not one to one: "in_progress" and "awaiting_validation" both give
        // "working".
        const struct
        {
            const char *intervention;
            const char *ticket;
        } steps[] = {{"scheduled", "scheduled"},
                     {"in_progress", "working"},
                     {"awaiting_validation", "working"},
                     {"awaiting_schedule", "accepted"},
                     {"cancelled", "closed"}};
        for (const auto &step : steps) {
            QJsonObject change{{QStringLiteral("status"), QLatin1String(step.intervention)}};
            // Planned with its date, as the application plans.
            if (QLatin1String(step.intervention) == QLatin1String("scheduled"))
                change.insert(QStringLiteral("scheduled_at"), QStringLiteral("2025-03-05T08:00:00Z"));
            // Handed in with what completion needs.
            if (QLatin1String(step.intervention) == QLatin1String("awaiting_validation")) {
                change.insert(QStringLiteral("started_at"), QStringLiteral("2025-03-05T08:00:00Z"));
                change.insert(QStringLiteral("completed_at"), QStringLiteral("2025-03-05T09:00:00Z"));
                change.insert(QStringLiteral("work_performed"), QStringLiteral("Sostituita la batteria"));
                change.insert(QStringLiteral("signed_by_name"), QStringLiteral("Anna Rossi"));
                change.insert(QStringLiteral("signature_base64"), QStringLiteral("AAAA"));
            }
            // Only the intervention is written, by the owner directly on its table. No ticket
            // procedure is called, so any change read below comes from the backend following the
            // link.
            awaitTask(m_company.owner.client->from(QStringLiteral("interventions"))
                          .update(change)
                          .eq(QStringLiteral("id"), intervention)
                          .execute());
            QCOMPARE(ticketRow(ticket).value(QStringLiteral("status")).toString(), QLatin1String(step.ticket));
        }
        // The last step left the intervention cancelled and the ticket closed, so this also shows
        // that the technician is still followed in that state.
        awaitTask(m_company.owner.client->from(QStringLiteral("interventions"))
                      .update(QJsonObject{{QStringLiteral("technician_user_id"), m_company.admin.user.id}})
                      .eq(QStringLiteral("id"), intervention)
                      .execute());
        QCOMPARE(ticketRow(ticket).value(QStringLiteral("assigned_to")).toString(), m_company.admin.user.id);
    }

    // The ticket is closed by hand and never had an intervention, so the refusal is
    // "closed_ticket" and not the linked one. The closing time must also have been stamped.
    void closedTicketIsNotConverted()
    {
        const QString ticket = openTicket(*m_contactB.client, m_customerB);
        SelfTicketingService owner(*m_company.owner.client);
        QJsonObject input = with(scope(m_company.id, m_customerB), QStringLiteral("ticketId"), ticket);
        input.insert(QStringLiteral("status"), QStringLiteral("closed"));
        input.insert(QStringLiteral("assignedTo"), QString());
        awaitTask(owner.call(QStringLiteral("update"), input));
        QCOMPARE(outcome([&] { awaitTask(owner.convertTicket(ticket)); }), QStringLiteral("closed_ticket"));
        QVERIFY(!sql(QStringLiteral(
                         "select closed_at from public.self_tickets where id = $1::uuid and closed_at is not null"),
                     {ticket})
                     .isEmpty());
    }

    // The mail and the "sent" stamp go together; the invited address alone activates the access,
    // and only within 7 days; a second invitation waits 2 minutes.
    void invitationAndActivation()
    {
        // A customer of its own keeps the account list down to what this test invites, so at(0)
        // and the final list of statuses are predictable.
        const QString customer = addCustomer(m_company.id, true);
        const QString address = TestBackend::uniqueEmail(QStringLiteral("referente"));
        SelfTicketingService owner(*m_company.owner.client);
        // Invited in capitals but looked up below as generated, so the mail and the account must
        // both carry the normalised spelling.
        awaitTask(owner.invite(
            with(scope(m_company.id, customer), QStringLiteral("email"), address.toUpper())));
        const QString outbox = QStringLiteral("select count(*)::text as v from local.outbox where to_email = $1");
        QCOMPARE(value(outbox, {address}), QStringLiteral("1"));
        QJsonObject summary =
            awaitTask(owner.call(QStringLiteral("summary"), scope(m_company.id, customer))).toObject();
        QJsonObject account = summary.value(QStringLiteral("accounts")).toArray().at(0).toObject();
        QCOMPARE(account.value(QStringLiteral("email")).toString(), address);
        QCOMPARE(account.value(QStringLiteral("status")).toString(), QStringLiteral("invited"));
        // A string here means the mail was recorded as sent. unconfirmedDeliveryKeepsThePlace()
        // checks the opposite case, where the field is null.
        QVERIFY(account.value(QStringLiteral("sentAt")).isString());

        // The spelling differs from the first invitation, yet the waiting time still applies. The
        // unchanged outbox count afterwards shows that the refused attempt sent nothing.
        QCOMPARE(outcome([&] {
                     awaitTask(owner.invite(with(scope(m_company.id, customer), QStringLiteral("email"), address)));
                 }),
                 QStringLiteral("invite_rate_limited"));
        QCOMPARE(value(outbox, {address}), QStringLiteral("1"));

        // Another address sees nothing and activates nothing.
        Contact stranger;
        // Put together by hand because addContact() would also insert an account row, and this
        // user must have none.
        stranger.user = m_backend->createUser();
        stranger.client = m_backend->newClient();
        m_backend->signIn(*stranger.client, stranger.user.email, stranger.user.password, TestDevice::None);
        QVERIFY(awaitTask(SelfTicketingService(*stranger.client).portalScopes()).isEmpty());

        // The invited address, signed up and confirmed, becomes the account at its first portal call.
        const TestUser invited = m_backend->createUser(address);
        auto client = m_backend->newClient();
        m_backend->signIn(*client, invited.email, invited.password, TestDevice::None);
        // This call does more than read: it activates the invitation for the signed-in address. It
        // therefore has to come before the summary that expects "active".
        const QList<TicketScope> scopes = awaitTask(SelfTicketingService(*client).portalScopes());
        QCOMPARE(scopes.size(), 1);
        QCOMPARE(scopes.at(0).customerId(), std::optional<QString>(customer));
        // The customer has a contract and no end date, so the contact may open tickets straight
        // away.
        QCOMPARE(scopes.at(0).canOpen(), true);
        summary = awaitTask(owner.call(QStringLiteral("summary"), scope(m_company.id, customer))).toObject();
        QCOMPARE(summary.value(QStringLiteral("accounts"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("active"));

        // Revoked: the contact reaches nothing more; its tickets stay.
        awaitTask(owner.call(
            QStringLiteral("revoke"),
            with(scope(m_company.id, customer), QStringLiteral("accountId"),
                 summary.value(QStringLiteral("accounts")).toArray().at(0).toObject().value(QStringLiteral("id")))));
        // The same client, still signed in, now gets an empty list. Access depends on the
        // account's current status and not on the session.
        QVERIFY(awaitTask(SelfTicketingService(*client).portalScopes()).isEmpty());

        // A reservation past its 7 days reads "expired" and no longer activates.
        const QString late = TestBackend::uniqueEmail(QStringLiteral("tardivo"));
        // A different address for the same customer, so the two-minute wait that stopped the
        // repeated invitation above does not apply.
        awaitTask(owner.invite(with(scope(m_company.id, customer), QStringLiteral("email"), late)));
        // Moves the end of the reservation one minute into the past instead of waiting seven days.
        // It has to happen before the first portal call, which would otherwise activate the
        // account.
        sql(QStringLiteral("update public.self_ticketing_accounts set reserved_until = now() - interval '1 minute'"
                           " where email = $1"),
            {late});
        const TestUser lateUser = m_backend->createUser(late);
        auto lateClient = m_backend->newClient();
        m_backend->signIn(*lateClient, lateUser.email, lateUser.password, TestDevice::None);
        QVERIFY(awaitTask(SelfTicketingService(*lateClient).portalScopes()).isEmpty());
        summary = awaitTask(owner.call(QStringLiteral("summary"), scope(m_company.id, customer))).toObject();
        QStringList statuses;
        for (const QJsonValue &entry : summary.value(QStringLiteral("accounts")).toArray())
            statuses.append(entry.toObject().value(QStringLiteral("status")).toString());
        // Compares the whole list in order, so it also shows that the revoked account is still
        // listed and that the late portal call did not turn "expired" into "active".
        QCOMPARE(statuses, (QStringList{QStringLiteral("revoked"), QStringLiteral("expired")}));
    }

    // Past the address's mail budget the place is reserved without a mail: no "sent" stamp, no
    // outbox row, and the code that says so.
    void unconfirmedDeliveryKeepsThePlace()
    {
        const QString address = TestBackend::uniqueEmail(QStringLiteral("molti"));
        SelfTicketingService owner(*m_company.owner.client);
        // Declared outside the loop because the checks afterwards need the customer of the last
        // attempt, the one whose mail was not confirmed.
        QString customer;
        // Hides the member function of the same name, which is why the loop calls this->outcome().
        QString outcome;
        // The address stays the same while each round uses a new customer, so every attempt
        // reserves a fresh account and only the address's budget adds up. The loop stops at the
        // first unconfirmed delivery. If eleven attempts don't bring one, the comparison after it
        // fails.
        for (int i = 0; i < 11 && outcome != QLatin1String("email_delivery_unconfirmed"); ++i) {
            customer = addCustomer(m_company.id, true);
            outcome = this->outcome([&] {
                awaitTask(owner.invite(with(scope(m_company.id, customer), QStringLiteral("email"), address)));
            });
        }
        QCOMPARE(outcome, QStringLiteral("email_delivery_unconfirmed"));
        const QJsonObject account = awaitTask(owner.call(QStringLiteral("summary"), scope(m_company.id, customer)))
                                        .toObject()
                                        .value(QStringLiteral("accounts"))
                                        .toArray()
                                        .at(0)
                                        .toObject();
        QCOMPARE(account.value(QStringLiteral("status")).toString(), QStringLiteral("invited"));
        QVERIFY(account.value(QStringLiteral("sentAt")).isNull());
        // Compares two counts instead of a fixed number, because how many mails fit the budget
        // doesn't matter here. If four invitations went out, both sides must be 4, with the
        // unconfirmed one in neither.
        QCOMPARE(value(QStringLiteral("select count(*)::text as v from local.outbox where to_email = $1"), {address}),
                 value(QStringLiteral("select count(*)::text as v from public.self_ticketing_accounts"
                                      " where email = $1 and sent_at is not null"),
                       {address}));
    }

    // Sets, refuses and clears an end date on a customer without accounts, which then serves as
    // the absent entry in the status check.
    void contractEnd()
    {
        SelfTicketingService admin(*m_company.admin.client);
        const QString customer = addCustomer(m_company.id, true);
        awaitTask(
            admin.call(QStringLiteral("contract_end"),
                       with(scope(m_company.id, customer), QStringLiteral("endDate"), QStringLiteral("2027-03-05"))));
        QCOMPARE(awaitTask(admin.call(QStringLiteral("summary"), scope(m_company.id, customer)))
                     .toObject()
                     .value(QStringLiteral("contractEnd"))
                     .toString(),
                 QStringLiteral("2027-03-05"));
        // Correct in form, but February has no 30th day. The refusal is readable text instead of a
        // code, and outcome() returns it as the procedure's message.
        QCOMPARE(outcome([&] {
                     awaitTask(admin.call(
                         QStringLiteral("contract_end"),
                         with(scope(m_company.id, customer), QStringLiteral("endDate"), QStringLiteral("2027-02-30"))));
                 }),
                 QStringLiteral("Data non valida."));
        // An explicit null removes the end date, and the summary then reports null instead of the
        // earlier 2027-03-05.
        awaitTask(
            admin.call(QStringLiteral("contract_end"),
                       with(scope(m_company.id, customer), QStringLiteral("endDate"), QJsonValue(QJsonValue::Null))));
        QVERIFY(awaitTask(admin.call(QStringLiteral("summary"), scope(m_company.id, customer)))
                    .toObject()
                    .value(QStringLiteral("contractEnd"))
                    .isNull());
        // The customer list's status follows the accounts.
        const QJsonObject statuses = awaitTask(m_company.owner.client
                                                   ->rpc(QStringLiteral("customer_ticketing_status"),
                                                         {{QStringLiteral("p_company_id"), m_company.id}})
                                                   .execute())
                                         .toObject();
        // Customer A also has a revoked contact, so one active account is enough for the customer
        // to count as active.
        QCOMPARE(statuses.value(m_customerA).toString(), QStringLiteral("active"));
        // A customer without any account has no key at all, so a reader of this object must treat
        // absence as "no access set up".
        QVERIFY(!statuses.contains(customer));
    }

    // Clients reach the tables only through the procedures.
    void tablesAreClosed()
    {
        // The owner's calls succeed through the procedures elsewhere in these tests, so a refusal
        // here concerns direct table access and not the role.
        for (const char *table : {"self_tickets", "self_ticketing_accounts", "self_ticket_history"}) {
            QCOMPARE(outcome([&] {
                         awaitTask(
                             m_company.owner.client->from(QLatin1String(table)).select(QStringLiteral("*")).execute());
                     }),
                     QStringLiteral("42501"));
        }
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file.
// It supplies the meta-object data through which Qt Test finds the private slots and their _data
// functions.
MORVANE_TEST_GUILESS_MAIN(SelfTicketingBackendTest)
#include "self_ticketing_backend_test.moc"
