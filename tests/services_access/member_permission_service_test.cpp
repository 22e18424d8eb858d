/*
 * Runs MemberPermissionService against a live test backend and checks both its answers and what it
 * leaves in the database. Fixtures are written and results read back with direct SQL through
 * TestBackend, so the service under test is not its own witness. The tests of pure reading share
 * one company and a cache of signed-in members, built on first use. Tests that change data create
 * their own company, act through the client of a chosen actor, then compare stored rows and audit
 * events with the expected outcome. A backend refusal is expected as a PostgrestException, and the
 * tables say which actor and target should meet one.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/permissions/member_feature.h"
#include "runner/test_entry.h"
#include "services/permissions/member_permission_service.h"
#include "support/await.h"
#include "support/parse_json.h"
#include "support/role_permissions.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QHash>
#include <QJsonDocument>
#include <QTest>

#include <map>
#include <memory>

namespace {

// Pairs the credentials with the client signed in under them. The unique_ptr makes it
// non-copyable, so the hash, which hands out its values by copy, holds shared_ptrs to it.
struct Member
{
    TestUser user;
    std::unique_ptr<BackendClient> client;
};

} // namespace

// Member permissions against the local backend: the client's rule and the
// backend's agree, and the backend enforces who may change what.
class MemberPermissionServiceTest : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last, after the clients held by m_members and m_outsiders
    // that were made from it.
    std::unique_ptr<TestBackend> m_backend;
    QString m_companyId;                               // for the agreement table
    // The key is the role, a bar and the stored JSON, so a viewer without a row is "viewer|".
    // Later tests reuse these members, so a test that takes one from here must leave its rows
    // unchanged.
    QHash<QString, std::shared_ptr<Member>> m_members; // by role and stored row

    // A member signed in on its own client; `stored` (JSON) overrides the role's
    // defaults in a stored permission row, an empty text stores no row.
    std::shared_ptr<Member> addMember(const QString &companyId, const QString &role, const QString &stored = {})
    {
        auto member = std::make_shared<Member>();
        member->user = m_backend->createUser();
        // Parameters are passed as strings, hence the uuid casts. Inserting by SQL sets up roles
        // without depending on the calls being tested.
        m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, email)"
                                      " values ($1::uuid, $2::uuid, $3, $4)"),
                       {companyId, member->user.id, role, member->user.email});
        if (!stored.isEmpty()) {
            // Starting from the role's defaults lets the JSON name just the differences. An
            // override replaces the whole value of its key: a "feature_permissions" object takes
            // the place of the default one and is not merged into it.
            QJsonObject row = rolePermission(companyId, role, member->user.id).toUpsertMap();
            const QJsonObject overrides = parseObject(stored);
            for (auto it = overrides.begin(); it != overrides.end(); ++it)
                row.insert(it.key(), it.value());
            row.insert(QStringLiteral("updated_at"), QStringLiteral("2026-01-01T00:00:00Z"));
            // Populating from a null record leaves null in a column whose key is missing, and
            // select * passes that null on instead of letting the column default apply. The row
            // therefore has to be complete, which is why updated_at is set by hand.
            m_backend->sql(QStringLiteral("insert into public.company_member_permissions select * from"
                                          " jsonb_populate_record(null::public.company_member_permissions, $1::jsonb)"),
                           {QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact))});
        }
        // Signing in comes last, so the client's session starts with the membership and any
        // permission row already in place.
        member->client = m_backend->newClient();
        m_backend->signIn(*member->client, member->user.email, member->user.password);
        return member;
    }

    // Gives an empty string when there is no row. QString compares null and empty as equal, so a
    // before and after check also works for a member who had no row at the start.
    QString storedVault(const QString &companyId, const QString &userId)
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select vault_access from public.company_member_permissions"
                           " where company_id = $1::uuid and user_id = $2::uuid"),
            {companyId, userId});
        return rows.isEmpty() ? QString() : rows.first().value(QLatin1String("vault_access")).toString();
    }

    // Metadata is read as text, which the callers parse or compare as it is. The company filter
    // keeps events of other tests' companies out of the counts.
    QList<QJsonObject> auditRows(const QString &companyId, const QString &eventType)
    {
        return m_backend->sql(QStringLiteral("select actor_user_id::text, entity_id, metadata::text as metadata"
                                             " from public.audit_events where company_id = $1::uuid and event_type = $2"),
                              {companyId, eventType});
    }

    // Without a row, value(0) gives an empty object, whose "active" reads as false. A deleted
    // member and a deactivated one look alike here; the removal test tells them apart through the
    // members list.
    QJsonObject memberRow(const QString &companyId, const QString &userId)
    {
        return m_backend
            ->sql(QStringLiteral("select active, is_technician, first_name, last_name from public.company_members"
                                 " where company_id = $1::uuid and user_id = $2::uuid"),
                  {companyId, userId})
            .value(0);
    }

    // Signs in the member that acts in the change tests: "owner", "admin",
    // "technician", "manager" (office with the user-management flag) or
    // "outsider" (an administrator of another company).
    BackendClient &actor(TestCompany &company, const QString &who, std::shared_ptr<Member> &keep)
    {
        // The returned client belongs to the company, to keep or to m_outsiders, so the first two
        // must live as long as the service built on it.
        if (who == QLatin1String("owner"))
            return *company.owner.client;
        if (who == QLatin1String("admin"))
            return *company.admin.client;
        if (who == QLatin1String("technician"))
            return *company.technician.client;
        if (who == QLatin1String("manager")) {
            // The member is made on demand and stored in the caller's pointer; without that owner
            // the client would be destroyed on return and the reference left dangling.
            keep = addMember(company.id, QStringLiteral("office"), QStringLiteral("{\"can_manage_users\":true}"));
            return *keep->client;
        }
        // Reached by any name not matched above. The new company has to outlive this call, so it
        // goes into the vector and not into a local variable.
        m_outsiders.push_back(m_backend->createCompany());
        return *m_outsiders.back().admin.client;
    }
    // Grows with each outsider case and is not emptied between tests, so these companies stay
    // until the test object is destroyed.
    std::vector<TestCompany> m_outsiders;

    // Any name other than "owner" or "admin" selects the technician. The result points into the
    // company passed in, so it must not be used after that company is gone.
    static const TestMember &target(const TestCompany &company, const QString &who)
    {
        if (who == QLatin1String("owner"))
            return company.owner;
        if (who == QLatin1String("admin"))
            return company.admin;
        return company.technician;
    }

private slots:
    // Qt Test calls this once before the tests and skips them if it fails, so none of them meets a
    // null m_backend. The catch turns a setup exception into a failure that shows its text.
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
            // A company with an owner on an approved device, who approves the members' devices.
            m_companyId = m_backend->createCompany(TestBackend::uniqueName(QStringLiteral("Permessi"))).id;
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // One table drives both the client's MemberPermission::allows (on the
    // permission the service reads) and the backend's member_feature_allowed.
    void clientAndBackendAgree_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("stored"); // JSON overrides of a stored row; empty: no row
        QTest::addColumn<QString>("capability");
        QTest::addColumn<bool>("expected");

        // Row names carry the word "stored" in place of the JSON to stay readable: the viewer's
        // first row is "viewer defaults chat.view". Two stored variants of one role with the same
        // capability would get the same name.
        const auto add = [](const char *role, const char *stored, const char *capability, bool expected) {
            QTest::addRow("%s %s %s", role, *stored ? "stored" : "defaults", capability)
                << QString::fromUtf8(role) << QString::fromUtf8(stored) << QString::fromUtf8(capability) << expected;
        };
        // Capabilities come in two forms: names starting with "can_" are flags of the permission
        // itself, the others are keys answered by MemberPermission::allows.
        for (const char *key : {"chat.view", "chat.send", "board.view", "tickets.view", "materials.view",
                                "materials.edit", "calendar.view", "statistics.view", "contracts.view",
                                "can_view_customers", "can_view_documents"})
            add("viewer", "", key, true);
        // "vault_access" lacks the "can_" prefix, so it is asked as a key through allows, where
        // the expected answer for a viewer is false.
        for (const char *key : {"calendar.edit", "contracts.edit", "board.publish", "calendar.manage", "tickets.edit",
                                "tickets.accounts", "import", "company.manage", "servers.manage", "audit.view",
                                "can_edit_customers", "can_view_site_surveys", "reports.view", "vault_access"})
            add("viewer", "", key, false);
        add("ispettore", "", "contracts.view", true);
        add("ispettore", "", "calendar.edit", false);
        add("technician", "", "calendar.edit", true);
        add("technician", "", "statistics.view", true);
        add("technician", "", "contracts.edit", false);
        add("technician", "", "can_edit_activities", true);
        add("technician", "", "can_view_work_orders", false);
        add("technician", "", "can_view_rental_contracts", false);
        add("office", "", "can_validate_interventions", true);
        add("office", "", "contracts.edit", true);
        add("office", "", "tickets.edit", false);
        add("technical_manager", "", "can_view_site_surveys", true);
        add("technical_manager", "", "can_edit_intervention_costs", false);
        add("admin", "", "servers.manage", true);
        add("admin", "", "can_manage_users", true);
        // The owner's stored row is ignored, however restrictive.
        const char *ownerRow = "{\"can_manage_users\":false,\"can_view_interventions\":false,\"feature_permissions\":{\"audit.view\":false}}";
        // The row sets audit.view and can_view_interventions to false, yet true is expected.
        // calendar.view is here because the same flag turns it off for the admin below.
        add("owner", ownerRow, "audit.view", true);
        add("owner", ownerRow, "calendar.view", true);
        add("owner", ownerRow, "can_view_interventions", true);
        // Parents first, explicit entries next, keys outside the catalogue never.
        const char *adminRow = "{\"can_view_interventions\":false,\"feature_permissions\":{\"calendar.edit\":true,\"chat.view\":false,\"chat.send\":true,\"reports.view\":true,\"import\":false,\"tickets.edit\":true}}";
        // calendar.edit is explicitly true, but can_view_interventions is false, and the parent
        // wins. calendar.view has no entry of its own and falls with the same flag.
        add("admin", adminRow, "calendar.edit", false);
        add("admin", adminRow, "calendar.view", false);
        // The same rule between two keys: chat.send is true but its parent chat.view is false, so
        // the answer is false.
        add("admin", adminRow, "chat.send", false);
        add("admin", adminRow, "reports.view", false);
        // With no parent switched off, the explicit entry decides in either direction: import is
        // refused and tickets.edit granted. statistics.view has no entry and keeps the answer
        // derived for an admin.
        add("admin", adminRow, "import", false);
        add("admin", adminRow, "tickets.edit", true);
        add("admin", adminRow, "statistics.view", true);
        add("admin", adminRow, "can_view_interventions", false);
        // Only bool entries count; a text falls back to the derived answer.
        const char *viewerRow = "{\"feature_permissions\":{\"statistics.view\":false,\"board.publish\":true,\"import\":\"yes\"}}";
        // The two bool entries reverse the viewer's defaults listed above: statistics.view goes
        // from true to false, board.publish from false to true. The text "yes" is not a bool, so
        // import stays at its default, false.
        add("viewer", viewerRow, "statistics.view", false);
        add("viewer", viewerRow, "board.publish", true);
        add("viewer", viewerRow, "import", false);
    }

    void clientAndBackendAgree()
    {
        QFETCH(QString, role);
        QFETCH(QString, stored);
        QFETCH(QString, capability);
        QFETCH(bool, expected);
        // Runs once per table row, but creates and signs in a member just once per role and stored
        // text. The 25 viewer rows without overrides share one member.
        const QString key = role + QLatin1Char('|') + stored;
        if (!m_members.contains(key))
            m_members.insert(key, addMember(m_companyId, role, stored));
        BackendClient &client = *m_members.value(key)->client;
        MemberPermissionService service(client);

        const MemberPermission permission = awaitTask(service.getCurrentPermission(m_companyId));
        // Flags are looked up by name in the upsert map, where a missing key reads as false. A
        // misspelt flag would therefore pass this half in a row that expects false.
        const bool local = capability.startsWith(QLatin1String("can_"))
                               ? permission.toUpsertMap().value(capability).toBool()
                               : permission.allows(capability);
        // Each side is compared with the table and not with the other side, so an error common to
        // both still fails.
        QCOMPARE(local, expected);
        QCOMPARE(awaitTask(service.allows(m_companyId, capability)), expected);
    }

    void backendRefusesEverythingToANonMember()
    {
        // The caller is an owner, but of a different company. The two calls refuse differently:
        // allows answers false, while listing the members throws.
        const TestCompany other = m_backend->createCompany();
        MemberPermissionService service(*other.owner.client);
        for (const char *capability : {"chat.view", "can_view_customers"})
            QCOMPARE(awaitTask(service.allows(m_companyId, QString::fromUtf8(capability))), false);
        QVERIFY_THROWS_EXCEPTION(PostgrestException, awaitTask(service.getCompanyMembers(m_companyId)));
    }

    void getCurrentPermission_needsASignedInUser()
    {
        // A new client has no session until signIn is called on it. The exact message is compared,
        // so rewording it in the service means changing it here too.
        auto client = m_backend->newClient();
        MemberPermissionService service(*client);
        try {
            awaitTask(service.getCurrentPermission(m_companyId));
            QFAIL("no failure without a user");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QStringLiteral("Utente non autenticato"));
        }
    }

    void savePermission_onlyByThoseWhoManageUsers_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("targetRole");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("admin saves a technician") << "admin" << "technician" << true;
        // The "manager" is an office member with can_manage_users set. That flag is enough for
        // saving permissions but not for removing a member, as the removal table shows.
        QTest::newRow("user manager saves a technician") << "manager" << "technician" << true;
        QTest::newRow("technician saves itself") << "technician" << "technician" << false;
        QTest::newRow("technician saves an admin") << "technician" << "admin" << false;
        // The owner's row is closed even to an admin, who may write a technician's.
        QTest::newRow("admin writes the owner's row") << "admin" << "owner" << false;
        QTest::newRow("admin of another company") << "outsider" << "technician" << false;
    }

    void savePermission_onlyByThoseWhoManageUsers()
    {
        QFETCH(QString, who);
        QFETCH(QString, targetRole);
        QFETCH(bool, allowed);
        TestCompany company = m_backend->createCompany();
        // Declared before the service so that it is destroyed after it; for the "manager" it owns
        // the client the service uses.
        std::shared_ptr<Member> keep;
        MemberPermissionService service(actor(company, who, keep));
        const TestMember &member = target(company, targetRole);
        // Taken before the attempt, because a refused save must leave exactly this value, whether
        // or not a row exists.
        const QString before = storedVault(company.id, member.user.id);
        MemberPermission::Fields fields =
            rolePermission(company.id, targetRole, member.user.id).fields();
        // Two changes on top of the role's defaults, one in a column of its own and one inside the
        // feature map, so the later comparison covers both kinds.
        fields.vaultAccess = QStringLiteral("view");
        fields.featurePermissions.insert(QStringLiteral("import"), true);
        try {
            awaitTask(service.savePermission(MemberPermission(fields)));
            // Reaching this line in a refused case is the failure. In an allowed case the catch
            // below fails instead, with the backend's description in the message.
            QVERIFY2(allowed, "the backend accepted the write");
        } catch (const PostgrestException &error) {
            QVERIFY2(!allowed, qPrintable(error.description()));
        }
        const QList<QJsonObject> audit = auditRows(company.id, QStringLiteral("user.permissions_update"));
        // A refusal must leave no trace, neither in the stored row nor in the audit log.
        if (!allowed) {
            QCOMPARE(storedVault(company.id, member.user.id), before);
            QCOMPARE(audit.size(), 0);
            return;
        }
        QCOMPARE(storedVault(company.id, member.user.id), QStringLiteral("view"));
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit[0].value(QLatin1String("entity_id")).toString(), member.user.id);
        // Parsing both sides makes key order and spacing irrelevant. Whole objects are compared,
        // so an extra key would fail: the change to import is not expected in the metadata.
        QCOMPARE(parseObject(audit[0].value(QLatin1String("metadata")).toString()),
                 parseObject(QStringLiteral("{\"vault_access\":\"view\",\"can_manage_users\":false}")));
        // What was saved is what the members list gives back.
        MemberPermissionService admin(*company.admin.client);
        // Read as the company's admin, whoever saved, because a member without user management
        // gets other people's rights as none.
        for (const CompanyMember &listed : awaitTask(admin.getCompanyMembers(company.id))) {
            if (listed.userId() == member.user.id)
                QCOMPARE(listed.permission(), MemberPermission(fields));
        }
    }

    void removeMember_onlyByOwnersAndAdmins_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("targetRole");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("admin removes a technician") << "admin" << "technician" << true;
        QTest::newRow("owner removes an admin") << "owner" << "admin" << true;
        QTest::newRow("admin removes the owner") << "admin" << "owner" << false;
        QTest::newRow("user manager removes a technician") << "manager" << "technician" << false;
        QTest::newRow("technician removes an admin") << "technician" << "admin" << false;
        QTest::newRow("admin of another company") << "outsider" << "technician" << false;
    }

    void removeMember_onlyByOwnersAndAdmins()
    {
        QFETCH(QString, who);
        QFETCH(QString, targetRole);
        QFETCH(bool, allowed);
        TestCompany company = m_backend->createCompany();
        std::shared_ptr<Member> keep;
        MemberPermissionService service(actor(company, who, keep));
        // Only the id is kept, as the checks after the removal look the member up again in the
        // database and in the list.
        const QString userId = target(company, targetRole).user.id;
        try {
            awaitTask(service.removeMember(company.id, userId));
            QVERIFY2(allowed, "the backend accepted the removal");
        } catch (const PostgrestException &error) {
            QVERIFY2(!allowed, qPrintable(error.description()));
        }
        // A successful removal clears the flag and a refused one leaves it set, so the expected
        // value is the opposite of allowed.
        QCOMPARE(memberRow(company.id, userId).value(QLatin1String("active")).toBool(), !allowed);
        const QList<QJsonObject> audit = auditRows(company.id, QStringLiteral("user.remove"));
        QCOMPARE(audit.size(), allowed ? 1 : 0);
        if (!allowed)
            return;
        QCOMPARE(audit[0].value(QLatin1String("entity_id")).toString(), userId);
        QCOMPARE(audit[0].value(QLatin1String("metadata")).toString(), QStringLiteral("{}"));
        // A removed member stays in the list, inactive.
        MemberPermissionService owner(*company.owner.client);
        bool listed = false;
        // The owner does the listing because one case removes the admin, and no allowed case in
        // the table removes the owner. Finding the member here proves that the row was kept, which
        // memberRow alone cannot show.
        for (const CompanyMember &member : awaitTask(owner.getCompanyMembers(company.id))) {
            if (member.userId() == userId) {
                listed = true;
                QVERIFY(!member.active());
            }
        }
        QVERIFY(listed);
    }

    void technicianFlag_byAdminOnly()
    {
        TestCompany company = m_backend->createCompany();
        const QString technicianId = company.technician.user.id;
        MemberPermissionService self(*company.technician.client);
        // The technician is refused even on its own flag. Checking the flag and the empty audit
        // log before the admin acts ties the single event counted later to the admin's call.
        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(self.updateMemberTechnicianFlag(company.id, technicianId, false)));
        QVERIFY(memberRow(company.id, technicianId).value(QLatin1String("is_technician")).toBool());
        QCOMPARE(auditRows(company.id, QStringLiteral("user.technician_flag_update")).size(), 0);

        MemberPermissionService admin(*company.admin.client);
        awaitTask(admin.updateMemberTechnicianFlag(company.id, technicianId, false));
        QVERIFY(!memberRow(company.id, technicianId).value(QLatin1String("is_technician")).toBool());
        const QList<QJsonObject> audit = auditRows(company.id, QStringLiteral("user.technician_flag_update"));
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit[0].value(QLatin1String("entity_id")).toString(), technicianId);
        QCOMPARE(parseObject(audit[0].value(QLatin1String("metadata")).toString()),
                 parseObject(QStringLiteral("{\"is_technician\":false}")));
    }

    void updateMemberProfile_ownNamesOrByAdmin()
    {
        TestCompany company = m_backend->createCompany();
        MemberPermissionService technician(*company.technician.client);
        // Surrounding spaces are trimmed: "  Ugo " is stored as "Ugo" and a lone space becomes an
        // empty string. QJsonValue(QString()) is a string value, so a null last name would not
        // match it.
        awaitTask(technician.updateMemberProfile(company.id, company.technician.user.id, QStringLiteral("  Ugo "),
                                                 QStringLiteral(" ")));
        QJsonObject row = memberRow(company.id, company.technician.user.id);
        QCOMPARE(row.value(QLatin1String("first_name")).toString(), QStringLiteral("Ugo"));
        QCOMPARE(row.value(QLatin1String("last_name")), QJsonValue(QString()));

        QVERIFY_THROWS_EXCEPTION(PostgrestException,
                                 awaitTask(technician.updateMemberProfile(company.id, company.admin.user.id,
                                                                          QStringLiteral("X"), QStringLiteral("Y"))));
        // "Test" is the first name the admin had before the refused call, so this shows that
        // nothing was written.
        QCOMPARE(memberRow(company.id, company.admin.user.id).value(QLatin1String("first_name")).toString(),
                 QStringLiteral("Test"));

        MemberPermissionService admin(*company.admin.client);
        awaitTask(admin.updateMemberProfile(company.id, company.owner.user.id, QStringLiteral("Ada"),
                                            QStringLiteral("Neri")));
        row = memberRow(company.id, company.owner.user.id);
        QCOMPARE(row.value(QLatin1String("last_name")).toString(), QStringLiteral("Neri"));
        // Unlike permission, removal and flag changes, name changes are expected to leave no audit
        // event, whether a member edits its own or an admin edits another's.
        QCOMPARE(auditRows(company.id, QStringLiteral("user.profile_update")).size(), 0);
    }

    // Members come with their stored row, or the role's defaults without one.
    void getCompanyMembers_storedRowOrDefaults()
    {
        TestCompany company = m_backend->createCompany();
        // An update and not an insert: it relies on createCompany having stored a permission row
        // for the technician, and would change nothing without one.
        m_backend->sql(QStringLiteral("update public.company_member_permissions set vault_access = 'edit'"
                                      " where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, company.technician.user.id});
        const std::shared_ptr<Member> viewer = addMember(company.id, QStringLiteral("viewer"));
        MemberPermissionService service(*company.admin.client);
        const QList<CompanyMember> members = awaitTask(service.getCompanyMembers(company.id));
        // The owner, admin and technician of the new company plus the viewer just added.
        QCOMPARE(members.size(), 4);
        std::map<QString, CompanyMember> byUser;
        for (const CompanyMember &member : members) {
            QCOMPARE(member.companyId(), company.id);
            // Indexing by user id keeps the checks independent of the order of the list.
            byUser.emplace(member.userId(), member);
        }
        QCOMPARE(byUser.at(company.technician.user.id).permission().vaultAccess(), QStringLiteral("edit"));
        QVERIFY(byUser.at(company.technician.user.id).isTechnician());
        // addMember stored no row for the viewer, so the service has to fill in the role's
        // defaults.
        QCOMPARE(byUser.at(viewer->user.id).permission(),
                 rolePermission(company.id, QStringLiteral("viewer"), viewer->user.id));
        QCOMPARE(byUser.at(viewer->user.id).email(), std::optional<QString>(viewer->user.email));
        QVERIFY(byUser.at(company.owner.user.id).isOwner());

        // A member who does not manage users reads its own rights only.
        MemberPermissionService own(*viewer->client);
        // The viewer still gets one entry per member, with its own rights filled in and
        // MemberPermission::none for the others.
        for (const CompanyMember &member : awaitTask(own.getCompanyMembers(company.id)))
            QCOMPARE(member.permission(), member.userId() == viewer->user.id
                                              ? rolePermission(company.id, QStringLiteral("viewer"), viewer->user.id)
                                              : MemberPermission::none(company.id, member.userId()));
    }

    // The backend's presets, role by role, are the ones the tests' fixtures take.
    void roleDefaultsAreTheBackends_data()
    {
        QTest::addColumn<QString>("role");
        // Besides known roles, the list has a capitalised and an empty name, to show that both
        // sides treat such input alike. The empty one needs a row name of its own.
        for (const char *role : {"owner", "admin", "office", "technical_manager", "technician", "viewer", "supervisor", "Owner", ""})
            QTest::newRow(*role ? role : "empty") << QString::fromUtf8(role);
    }

    void roleDefaultsAreTheBackends()
    {
        QFETCH(QString, role);
        // The cache may already hold this member from the agreement table, but not when this test
        // is run alone, so it is filled here if needed.
        if (!m_members.contains(QStringLiteral("viewer|")))
            m_members.insert(QStringLiteral("viewer|"), addMember(m_companyId, QStringLiteral("viewer"), QString()));
        MemberPermissionService service(*m_members.value(QStringLiteral("viewer|"))->client);
        // The user id is a placeholder and not a uuid; it just has to come back unchanged in the
        // fields, which are compared as a whole.
        QCOMPARE(awaitTask(service.roleDefaults(m_companyId, role, QStringLiteral("u-1"))).fields(),
                 rolePermission(m_companyId, role, QStringLiteral("u-1")).fields());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it; without that include its meta-object would be missing at link time.
MORVANE_TEST_GUILESS_MAIN(MemberPermissionServiceTest)
#include "member_permission_service_test.moc"
