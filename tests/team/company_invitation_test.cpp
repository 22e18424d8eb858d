/*
 * Parses invitation rows, then drives the company invitation service with real signed-in clients,
 * checking both what the service reports and what SQL finds in the tables and the mail outbox.
 * initTestCase makes the one backend that the later tests use, so it has to succeed before them;
 * tests keep apart by using their own companies or fresh addresses. Tests that turn on the wording
 * of a server answer put RecoveryAnswerGateway between client and backend, so the backend does its
 * work and only its answer is swapped. The data-driven tests pair a _data table with a function of
 * the same name, which runs once per row.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/company/company_invitation.h"
#include "models/permissions/member_feature.h"
#include "models/permissions/member_permission.h"
#include "runner/test_entry.h"
#include "services/company/company_invitation_service.h"
#include "support/await.h"
#include "support/forwarding_gateway.h"
#include "support/parse_json.h"
#include "support/role_permissions.h"
#include "support/shared_company.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// A complete row that parses without error. The parsing and display name tests each change one or
// two columns of a fresh copy, so a failure can only come from the changed columns. The creation
// time carries milliseconds and an offset, and both end dates are null as for a pending
// invitation.
QJsonObject validInvitationRow()
{
    return parseObject(QStringLiteral("{\"id\":\"i1\",\"company_id\":\"c1\",\"email\":\"ada@example.test\","
                                "\"first_name\":\"Ada\",\"last_name\":\"Neri\",\"role\":\"office\",\"status\":\"pending\","
                                "\"created_at\":\"2026-03-01T10:15:30.123+01:00\",\"accepted_at\":null,"
                                "\"cancelled_at\":null}"));
}

// The exact key set an invitation's permissions must have when sent: twenty flat entries plus the
// nested feature_permissions. A permission added to or dropped from the request body has to be
// changed here too. The order is free, because the comparison sorts both lists.
const QStringList &permissionKeys()
{
    static const QStringList keys = {
        "can_view_customers", "can_edit_customers", "can_view_systems", "can_edit_systems", "can_view_documents",
        "can_edit_documents", "can_view_interventions", "can_edit_interventions", "can_validate_interventions",
        "can_edit_intervention_costs", "can_view_site_surveys", "can_edit_site_surveys", "can_view_work_orders",
        "can_edit_work_orders", "can_view_activities", "can_edit_activities", "can_view_rental_contracts",
        "can_edit_rental_contracts", "vault_access", "can_manage_users", "feature_permissions"};
    return keys;
}

// A technician's rights as the invite dialog sends them (all 19 features), with rentals
// on and one feature refused: values the role alone would not give.
MemberPermission customPermission(const QString &companyId)
{
    // The member does not exist yet, so a placeholder takes the place of the user id. The fields
    // are copied out, changed and built into a new MemberPermission.
    MemberPermission::Fields fields =
        rolePermission(companyId, QStringLiteral("technician"), QStringLiteral("pending-invitation"))
            .fields();
    fields.canViewRentalContracts = true;
    fields.canEditRentalContracts = true;
    // Each known feature gets an explicit entry, true for all but chat.send. The single false
    // shows later whether the values were stored as sent or replaced by something uniform.
    for (const MemberFeature &feature : MemberFeature::all())
        fields.featurePermissions.insert(feature.key(), feature.key() != QLatin1String("chat.send"));
    return MemberPermission(fields);
}

} // namespace

// Passes everything on to the local backend, but rewrites one function's answer (status and
// body): by default the recovery function's, as a server that does not confirm the sending might.
class RecoveryAnswerGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    int status = 200;
    // Empty unless a test sets it, so a gateway left at its defaults turns the recovery answer
    // into a 200 with no content.
    QByteArray body;
    // Part of the request target that selects which answers are rewritten. The invitation failure
    // test points it at the invite function instead.
    QByteArray function = "/functions/v1/company-password-recovery";

protected:
    // Matches by substring, so requests to other targets, such as those made while signing in,
    // keep the backend's own answer. Without this filter a test could not get as far as the call
    // it is about.
    void rework(const QByteArray &target, Answer &answer) override
    {
        if (target.contains(function)) {
            answer.status = status;
            answer.body = body;
        }
    }
};

// Invitations, member additions and recovery e-mails against the local backend.
class CompanyInvitationTest : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and not in a constructor, so that a backend that cannot start is
    // reported as a test failure with its message.
    std::unique_ptr<TestBackend> m_backend;
    // Companies reused across the rows of one test function. This only works for tests whose rows
    // are all refused, since a row that succeeded would leave data behind and upset the counts of
    // the next one. Two are held because inviteRefused needs a second company for its stranger.
    SharedCompany m_rowsCompany;
    SharedCompany m_otherRowsCompany;

    // Counts mails of one kind to one address. The match on the address is exact, including case,
    // so callers must pass it as the backend writes it. Tests use fresh addresses, which makes 0
    // and 1 meaningful although the outbox is shared.
    int outboxCount(const QString &email, const QString &kind)
    {
        return m_backend->sql(QStringLiteral("select 1 from local.outbox where to_email = $1 and kind = $2"), {email, kind})
            .size();
    }

private slots:
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            // Qt Test runs no test function once initTestCase has failed, so the others never meet
            // a null m_backend.
            QFAIL(error.what());
        }
    }

    void fromMap_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("as stored") << "role" << QJsonValue("office") << true;
        // Names may be null but not of another type: compare the row below that puts a number in
        // last_name. The status, by contrast, may not be null.
        QTest::newRow("names null") << "first_name" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("accepted date") << "accepted_at" << QJsonValue("2026-03-02T08:00:00Z") << true;
        // Undefined cannot occur in JSON; here it tells fromMap to take the column out of the row,
        // which is a different case from a column holding null.
        QTest::newRow("id missing") << "id" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("company number") << "company_id" << QJsonValue(7) << false;
        QTest::newRow("last name number") << "last_name" << QJsonValue(3) << false;
        QTest::newRow("status null") << "status" << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("created not a date") << "created_at" << QJsonValue("ieri") << false;
        // Has the shape of a date but month 13 and day 45, so checking the pattern alone would let
        // it through. An optional date may be null, yet a value that is present has to be a real
        // date.
        QTest::newRow("cancelled not a date") << "cancelled_at" << QJsonValue("2026-13-45") << false;
        QTest::newRow("accepted number") << "accepted_at" << QJsonValue(1) << false;
    }

    void fromMap()
    {
        QFETCH(QString, column);
        QFETCH(QJsonValue, value);
        QFETCH(bool, valid);
        QJsonObject row = validInvitationRow();
        if (value.isUndefined())
            row.remove(column);
        else
            row.insert(column, value);
        if (!valid) {
            // The exception type matters: a malformed row must end in FormatException, and another
            // unrelated type fails the test. The early return keeps such rows away from the
            // getters below.
            QVERIFY_THROWS_EXCEPTION(FormatException, CompanyInvitation::fromMap(row));
            return;
        }
        const CompanyInvitation invitation = CompanyInvitation::fromMap(row);
        QCOMPARE(invitation.id(), QStringLiteral("i1"));
        QCOMPARE(invitation.email(), QStringLiteral("ada@example.test"));
        QCOMPARE(invitation.role(), QStringLiteral("office"));
    }

    void displayName_data()
    {
        QTest::addColumn<QJsonValue>("first");
        QTest::addColumn<QJsonValue>("last");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << QJsonValue("Ada") << QJsonValue("Neri") << "Ada Neri";
        QTest::newRow("only last") << QJsonValue(QJsonValue::Null) << QJsonValue("Neri") << "Neri";
        QTest::newRow("blank first") << QJsonValue("  ") << QJsonValue("Neri") << "Neri";
        // Blank names count as missing, just like null ones. With neither name left the e-mail
        // address is shown, which here comes from validInvitationRow.
        QTest::newRow("both blank") << QJsonValue(" ") << QJsonValue("") << "ada@example.test";
        QTest::newRow("both null") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Null) << "ada@example.test";
    }

    void displayName()
    {
        QFETCH(QJsonValue, first);
        QFETCH(QJsonValue, last);
        QFETCH(QString, expected);
        QJsonObject row = validInvitationRow();
        row.insert(QStringLiteral("first_name"), first);
        row.insert(QStringLiteral("last_name"), last);
        QCOMPARE(CompanyInvitation::fromMap(row).displayName(), expected);
    }

    void inviteNewAddress_storesInvitationAndSendsMail()
    {
        const TestCompany company = m_backend->createCompany();
        CompanyInvitationService service(*company.owner.client);
        const QString email = TestBackend::uniqueEmail(QStringLiteral("invited"));
        const MemberPermission permission = customPermission(company.id);

        const QJsonObject body = CompanyInvitationService::permissionsBody(permission);
        // Compares the whole key set, so both a missing and an extra key fail. Checking single
        // values would miss an extra one.
        QStringList keys = body.keys();
        QStringList expectedKeys = permissionKeys();
        keys.sort();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);
        QCOMPARE(body.value(QLatin1String("feature_permissions")).toObject().size(), 19);

        // The address goes in upper case with spaces around it, and the first name with spaces
        // too. The stored row must hold the trimmed, lower-case address and "Ada", so the checks
        // below cover the clean-up as well as the sending.
        const QString text = awaitTask(service.inviteUser(company.id, QStringLiteral("  ") + email.toUpper() + QStringLiteral(" "),
                                                          QStringLiteral(" Ada "), QStringLiteral("Neri"), permission,
                                                          QStringLiteral("technician")));
        QCOMPARE(text, QStringLiteral("Invito inviato correttamente."));

        // The permissions are cast to text so that they arrive as a string parseObject can read.
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select email, first_name, role, status, permissions::text as permissions"
                           " from company_invitations where company_id = $1::uuid"),
            {company.id});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("email").toString(), email);
        QCOMPARE(rows[0].value("first_name").toString(), QStringLiteral("Ada"));
        QCOMPARE(rows[0].value("role").toString(), QStringLiteral("technician"));
        const QJsonObject stored = parseObject(rows[0].value("permissions").toString());
        QCOMPARE(stored.value("can_edit_rental_contracts").toBool(), true);
        // The default of true is deliberate in effect: if chat.send were missing from the stored
        // object, toBool(true) would give true and the comparison with false would fail. With the
        // usual default a lost entry would look like a refused feature.
        QCOMPARE(stored.value("feature_permissions").toObject().value("chat.send").toBool(true), false);
        QCOMPARE(outboxCount(email, QStringLiteral("invite")), 1);

        const QList<QJsonObject> audit = m_backend->sql(
            QStringLiteral("select entity_label, metadata::text as metadata from audit_events"
                           " where company_id = $1::uuid and event_type = 'user.invite'"),
            {company.id});
        QCOMPARE(audit.size(), 1);
        // The audit label joins the names as they were typed: " Ada " plus a space plus "Neri"
        // gives a leading space and two in the middle. The invitation row holds the trimmed name,
        // and the e-mail in the metadata is the cleaned one.
        QCOMPARE(audit[0].value("entity_label").toString(), QStringLiteral(" Ada  Neri"));
        QCOMPARE(parseObject(audit[0].value("metadata").toString()).value("email").toString(), email);

        const QList<CompanyInvitation> pending = awaitTask(service.getPendingInvitations(company.id));
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending[0].displayName(), QStringLiteral("Ada Neri"));
    }

    // An existing account is only invited: it joins when it accepts, with the invitation's rights.
    void inviteRegisteredUser_joinsOnlyWhenAccepted()
    {
        const TestCompany company = m_backend->createCompany();
        const TestUser existing = m_backend->createUser();
        CompanyInvitationService service(*company.admin.client);
        const QString text = awaitTask(service.inviteUser(company.id, existing.email, QStringLiteral("Bruno"),
                                                          QStringLiteral("Sala"), customPermission(company.id),
                                                          QStringLiteral("office")));
        QCOMPARE(text, QStringLiteral("Invito inviato correttamente."));
        // The inner join gives a row only when the person has both a membership and a permission
        // record. The same query runs before and after acceptance, and must go from no rows to
        // exactly one.
        const QString memberQuery = QStringLiteral(
            "select m.role, m.active, m.first_name, p.can_edit_rental_contracts from company_members m"
            " join company_member_permissions p using (company_id, user_id)"
            " where m.company_id = $1::uuid and m.user_id = $2::uuid");
        QCOMPARE(m_backend->sql(memberQuery, {company.id, existing.id}).size(), 0);

        // The invited person needs a session of their own, because received invitations are read
        // and accepted as the signed-in user. The administrator's client stays signed in beside it
        // for the last step.
        std::unique_ptr<BackendClient> invitedClient = m_backend->newClient();
        m_backend->signIn(*invitedClient, existing.email, existing.password);
        CompanyInvitationService invited(*invitedClient);
        const QList<ReceivedInvitation> received = awaitTask(invited.getReceivedInvitations());
        QCOMPARE(received.size(), 1);
        awaitTask(invited.acceptInvitation(received[0].id()));

        const QList<QJsonObject> member = m_backend->sql(memberQuery, {company.id, existing.id});
        QCOMPARE(member.size(), 1);
        // Role, first name and rental right all come from the invitation. The role is office
        // although customPermission starts from a technician's rights, which shows that the role
        // and the rights travel separately.
        QCOMPARE(member[0].value("role").toString(), QStringLiteral("office"));
        QCOMPARE(member[0].value("active").toBool(), true);
        QCOMPARE(member[0].value("first_name").toString(), QStringLiteral("Bruno"));
        QCOMPARE(member[0].value("can_edit_rental_contracts").toBool(), true);

        // A further invitation of the same person is refused: the member is already there.
        QVERIFY_THROWS_EXCEPTION(AppException, awaitTask(service.inviteUser(company.id, existing.email, QStringLiteral("B"),
                                                                            QStringLiteral("S"), customPermission(company.id),
                                                                            QStringLiteral("office"))));
    }

    void inviteRefused_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("message");
        QTest::newRow("technician") << "technician" << "office"
                                    << "Solo il proprietario o un amministratore può invitare utenti.";
        // An administrator may invite, but may not hand out the administrator role. The next row
        // shows that the owner role is refused even when the owner asks.
        QTest::newRow("admin grants admin") << "admin" << "admin" << "Solo il proprietario può nominare un amministratore.";
        QTest::newRow("owner role") << "owner" << "owner" << "Ruolo non valido.";
        QTest::newRow("stranger") << "stranger" << "office"
                                  << "Solo il proprietario o un amministratore può invitare utenti.";
    }

    void inviteRefused()
    {
        QFETCH(QString, caller);
        QFETCH(QString, role);
        QFETCH(QString, message);
        // Every row is refused: the companies stay as made and serve all rows.
        const TestCompany &company = m_rowsCompany.forThisFunction(*m_backend);
        const TestCompany &other = m_otherRowsCompany.forThisFunction(*m_backend);
        // A caller name that matches none of the three becomes the owner of the other company, who
        // has full rights there but none in this one. A new caller in the table therefore needs
        // its own branch here.
        BackendClient &client = caller == QLatin1String("technician") ? *company.technician.client
            : caller == QLatin1String("admin")                        ? *company.admin.client
            : caller == QLatin1String("owner")                        ? *company.owner.client
                                                                      : *other.owner.client;
        CompanyInvitationService service(client);
        const QString email = TestBackend::uniqueEmail();
        try {
            awaitTask(service.inviteUser(company.id, email, QStringLiteral("A"), QStringLiteral("B"),
                                         customPermission(company.id), role));
            QFAIL("the invitation went through");
        } catch (const AppException &error) {
            // The exact text is compared because the rows are refused for different reasons;
            // accepting just any AppException would hide a refusal given on the wrong ground.
            QCOMPARE(error.message(), message);
        }
        // A refusal must leave no trace: no invitation, no mail, no audit event. The first and
        // last counts cover the whole company, which holds only while each row of the table is a
        // refused one.
        QCOMPARE(m_backend->sql(QStringLiteral("select 1 from company_invitations where company_id = $1::uuid"), {company.id}).size(), 0);
        QCOMPARE(outboxCount(email, QStringLiteral("invite")), 0);
        QCOMPARE(m_backend->sql(QStringLiteral("select 1 from audit_events where company_id = $1::uuid and event_type = 'user.invite'"),
                                {company.id}).size(), 0);
    }

    // A refusal that names no reason reads with the status alone.
    void inviteFailureWithoutReason_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty body") << 502 << QByteArray();
        QTest::newRow("object without error") << 500 << QByteArray(R"({"message":"boom"})");
        // An error key that is present but null gives no reason either, so it is treated like a
        // missing one.
        QTest::newRow("error null") << 400 << QByteArray(R"({"error":null})");
        QTest::newRow("not JSON") << 503 << QByteArray("Service Unavailable");
    }

    void inviteFailureWithoutReason()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const TestCompany company = m_backend->createCompany();
        // The gateway is declared before the client that uses its address. Locals are destroyed in
        // reverse order, so it is still there when the client goes away.
        RecoveryAnswerGateway gateway(m_backend->url());
        gateway.function = "/functions/v1/invite-company-user";
        gateway.status = status;
        gateway.body = body;
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        // Signing in also passes through the gateway, unchanged, because its target does not
        // contain the function set above.
        m_backend->signIn(client, company.owner.user.email, company.owner.user.password);
        CompanyInvitationService service(client);
        try {
            awaitTask(service.inviteUser(company.id, TestBackend::uniqueEmail(), QStringLiteral("A"), QStringLiteral("B"),
                                         customPermission(company.id), QStringLiteral("office")));
            QFAIL("reported as sent");
        } catch (const AppException &error) {
            // The message carries only the status: a 502 with an empty body reads "Invito non
            // riuscito (502).", and the text "boom" or "Service Unavailable" from the other rows
            // must not show up in it.
            QCOMPARE(error.message(), QStringLiteral("Invito non riuscito (%1).").arg(status));
        }
    }

    void cancelInvitation_onlyByAdministrators()
    {
        const TestCompany company = m_backend->createCompany();
        CompanyInvitationService owner(*company.owner.client);
        awaitTask(owner.inviteUser(company.id, TestBackend::uniqueEmail(), QStringLiteral("A"), QStringLiteral("B"),
                                   customPermission(company.id), QStringLiteral("technician")));
        const QString id = awaitTask(owner.getPendingInvitations(company.id)).at(0).id();

        CompanyInvitationService technician(*company.technician.client);
        QVERIFY_THROWS_EXCEPTION(PostgrestException, awaitTask(technician.cancelInvitation(id)));
        // Nor can a member write the table directly.
        QJsonObject row;
        row.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
        // Tried with the administrator's client, who may cancel through the service, so the
        // refusal concerns the direct write and not the person's role.
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(company.admin.client->from(QStringLiteral("company_invitations"))
                                               .update(row).eq(QStringLiteral("id"), id).execute()));
        // Still one pending: neither refused attempt changed the row.
        QCOMPARE(awaitTask(owner.getPendingInvitations(company.id)).size(), 1);

        // The owner made the invitation and an administrator cancels it, so cancelling is not tied
        // to whoever sent it.
        awaitTask(CompanyInvitationService(*company.admin.client).cancelInvitation(id));
        QCOMPARE(awaitTask(owner.getPendingInvitations(company.id)).size(), 0);
        // Cancelling keeps the row and changes its status; it only drops out of the pending list.
        // If no row came back, value(0) would give an empty object and the comparison would fail
        // instead of reading past the end.
        QCOMPARE(m_backend->sql(QStringLiteral("select status from company_invitations where id = $1::uuid"), {id})
                     .value(0).value("status").toString(), QStringLiteral("cancelled"));
    }

    // The helpers behind the two functions take the caller as a parameter: a member who could
    // call them directly would act in an administrator's name.
    void backendHelpers_refuseDirectCalls_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::newRow("invitation as the owner") << "invite_company_user_for";
        QTest::newRow("recovery address as the owner") << "company_recovery_email_for";
        QTest::newRow("anybody's role") << "company_role_of";
        QTest::newRow("permission row") << "invitation_permission_row";
    }

    void backendHelpers_refuseDirectCalls()
    {
        QFETCH(QString, procedure);
        const TestCompany &company = m_rowsCompany.forThisFunction(*m_backend);
        const QString email = TestBackend::uniqueEmail();
        QJsonObject params;
        if (procedure == QLatin1String("invite_company_user_for")) {
            // PostgREST finds a function by its name together with its argument names, and a
            // mismatch also ends in an error. These keys must therefore follow the SQL signatures,
            // or the refusal below would no longer be about access rights.
            params = {{"p_caller", company.owner.user.id}, {"p_company_id", company.id}, {"p_email", email},
                      {"p_first_name", "A"}, {"p_last_name", "B"}, {"p_role", "admin"},
                      {"p_permissions", QJsonObject()}};
        } else if (procedure == QLatin1String("company_recovery_email_for")) {
            params = {{"p_caller", company.owner.user.id}, {"p_company_id", company.id},
                      {"p_user_id", company.admin.user.id}};
        } else if (procedure == QLatin1String("company_role_of")) {
            params = {{"p_company_id", company.id}, {"p_user_id", company.owner.user.id}};
        } else {
            params = {{"p_role", "admin"}, {"p_permissions", QJsonObject()}};
        }
        try {
            // The session belongs to the technician while p_caller, where there is one, names the
            // owner. Any PostgrestException counts as the expected refusal, so the catch block has
            // nothing to do.
            awaitTask(company.technician.client->rpc(procedure, params).execute());
            QFAIL("a member called the helper directly");
        } catch (const PostgrestException &) {
        }
        QCOMPARE(m_backend->sql(QStringLiteral("select 1 from company_invitations where email = $1"), {email}).size(), 0);
    }

    // What the page hides from a technician, the backend refuses as well; invitation rows are
    // written by the procedures alone, whoever asks.
    void technicianReadsAndRemoves_ownerWritesDirectly_refused()
    {
        const TestCompany company = m_backend->createCompany();
        // Seeds the row through the test's own SQL access, because no client may write this table.
        // That leaves one known invitation to look for.
        m_backend->sql(QStringLiteral("insert into company_invitations (company_id, email, role) values ($1::uuid, $2, 'office')"),
                       {company.id, TestBackend::uniqueEmail()});
        // For a technician the read succeeds with an empty list instead of raising an error. The
        // administrator's count of one right after proves that the row was there to be seen.
        QCOMPARE(awaitTask(CompanyInvitationService(*company.technician.client).getPendingInvitations(company.id)).size(), 0);
        QCOMPARE(awaitTask(CompanyInvitationService(*company.admin.client).getPendingInvitations(company.id)).size(), 1);
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(company.technician.client->rpc(QStringLiteral("remove_company_member"),
                                                                          {{"p_company_id", company.id},
                                                                           {"p_user_id", company.admin.user.id}})
                                               .execute()));
        QJsonObject row{{"company_id", company.id}, {"email", TestBackend::uniqueEmail()}, {"role", "admin"}};
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(company.owner.client->from(QStringLiteral("company_invitations"))
                                               .insert(row).execute()));
        // A missing membership would read as false through the empty default object, so this fails
        // both when the administrator was deactivated and when the row was deleted.
        QCOMPARE(m_backend->sql(QStringLiteral("select active from company_members where company_id = $1::uuid"
                                               " and user_id = $2::uuid"),
                                {company.id, company.admin.user.id})
                     .value(0).value("active").toBool(),
                 true);
        // The one row is the seeded one; the owner's direct insert added nothing.
        QCOMPARE(m_backend->sql(QStringLiteral("select 1 from company_invitations where company_id = $1::uuid"), {company.id}).size(), 1);
    }

    void passwordRecovery_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("sent");
        QTest::newRow("owner for technician") << "owner" << "technician" << true;
        // An administrator may start a recovery even for the owner, so the right depends on the
        // caller's role and not on the rank of the person helped.
        QTest::newRow("admin for owner") << "admin" << "owner" << true;
        QTest::newRow("technician for admin") << "technician" << "admin" << false;
        QTest::newRow("owner of another company") << "stranger" << "technician" << false;
        QTest::newRow("owner for an outsider") << "owner" << "outsider" << false;
    }

    void passwordRecovery()
    {
        QFETCH(QString, caller);
        QFETCH(QString, target);
        QFETCH(bool, sent);
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        BackendClient &client = caller == QLatin1String("owner") ? *company.owner.client
            : caller == QLatin1String("admin")                   ? *company.admin.client
            : caller == QLatin1String("technician")              ? *company.technician.client
                                                                 : *other.owner.client;
        // Any other target name means the technician of the other company, a real account that is
        // simply not a member here.
        const TestUser &user = target == QLatin1String("technician") ? company.technician.user
            : target == QLatin1String("admin")                       ? company.admin.user
            : target == QLatin1String("owner")                       ? company.owner.user
                                                                     : other.technician.user;
        CompanyInvitationService service(client);
        if (sent) {
            awaitTask(service.sendPasswordRecovery(company.id, user.id));
        } else {
            try {
                awaitTask(service.sendPasswordRecovery(company.id, user.id));
                QFAIL("the recovery e-mail was sent");
            } catch (const StateException &error) {
                // Each refused row reads the same, whether the caller lacks the role or the person
                // is an outsider, so the message does not tell which check failed.
                QCOMPARE(error.message(), QStringLiteral("Invio non confermato. Riprova più tardi."));
            }
        }
        // The outbox is the independent check: the service reporting success is not enough without
        // one mail, and a refusal must leave none.
        QCOMPARE(outboxCount(user.email, QStringLiteral("recovery")), sent ? 1 : 0);
    }

    // Only a 200 whose body says `sent: true` counts as sent; anything else is reported as not
    // confirmed, even though the backend behind the gateway did send the e-mail.
    void passwordRecovery_needsConfirmation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("200, sent true") << 200 << QByteArray(R"({"sent":true})") << true;
        // The body is the accepted one and only the status differs, so another success code does
        // not count. Further down, "true" as a string is refused as well: the value has to be a
        // JSON boolean.
        QTest::newRow("201, sent true") << 201 << QByteArray(R"({"sent":true})") << false;
        QTest::newRow("200, sent false") << 200 << QByteArray(R"({"sent":false})") << false;
        QTest::newRow("200, sent as text") << 200 << QByteArray(R"({"sent":"true"})") << false;
        QTest::newRow("200, no sent") << 200 << QByteArray(R"({"ok":true})") << false;
        QTest::newRow("200, not JSON") << 200 << QByteArray("sent") << false;
    }

    void passwordRecovery_needsConfirmation()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, confirmed);
        const TestCompany company = m_backend->createCompany();
        RecoveryAnswerGateway gateway(m_backend->url());
        gateway.status = status;
        gateway.body = body;
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(client, company.owner.user.email, company.owner.user.password);
        CompanyInvitationService service(client);
        // Set only after the call has returned normally. Comparing it at the end handles both
        // outcomes in one place: an exception on a confirmed row fails, and so does a silent
        // success on an unconfirmed one.
        bool reportedSent = false;
        try {
            awaitTask(service.sendPasswordRecovery(company.id, company.technician.user.id));
            reportedSent = true;
        } catch (const StateException &error) {
            QCOMPARE(error.message(), QStringLiteral("Invio non confermato. Riprova più tardi."));
        }
        QCOMPARE(reportedSent, confirmed);
    }
};

// The test class is declared in a .cpp file with Q_OBJECT, so the .moc file generated from it has
// to be included after the class; without it the meta-object code would be missing at link time.
MORVANE_TEST_MAIN(CompanyInvitationTest)
#include "company_invitation_test.moc"
