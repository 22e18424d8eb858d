/*
 * Pins the permission model of a company member: the defaults a role gives, the yes or no answer
 * for each catalogue feature, and the conversion to and from a backend row. Expectations are
 * written as strings of 'y' and 'n', and helpers turn such strings into field sets or turn a
 * permission's answers into a string. Two orders are in use, field order for module flags and
 * catalogue order for features, and both have 19 positions. The remaining tests cover vault levels
 * and the catalogue's own rules, on which the answer strings depend.
 */
#include "models/permissions/member_feature.h"
#include "models/permissions/member_permission.h"
#include "runner/test_entry.h"
#include "support/role_permissions.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using Features = QMap<QString, bool>;
// Lets whole permissions be stored in QTest data columns and fetched back by type.
Q_DECLARE_METATYPE(MemberPermission)

namespace {

// Module flags in field order, one letter each ('y'/'n'), then canManageUsers:
// customers v/e, systems v/e, documents v/e, interventions v/e, validate, costs,
// site surveys v/e, work orders v/e, activities v/e, rental contracts v/e, manage users.
MemberPermission::Fields fieldsFrom(const QString &flags, const QString &vault, Features features = {})
{
    // 18 module flags plus canManageUsers. The vault level and the feature map do not fit a letter
    // and come as separate arguments. Q_ASSERT does nothing in a release build, so a string of the
    // wrong length is reported here in debug builds only.
    Q_ASSERT(flags.size() == 19);
    // Any letter other than 'y' reads as false, so a typing slip in a table silently becomes a
    // refusal.
    const auto at = [&flags](int i) { return flags.at(i) == u'y'; };
    // Designated initializers must follow the declaration order of Fields. That is why vaultAccess
    // stands between positions 17 and 18.
    return MemberPermission::Fields{
        .companyId = QStringLiteral("c-1"),
        .userId = QStringLiteral("u-1"),
        .canViewCustomers = at(0),
        .canEditCustomers = at(1),
        .canViewSystems = at(2),
        .canEditSystems = at(3),
        .canViewDocuments = at(4),
        .canEditDocuments = at(5),
        .canViewInterventions = at(6),
        .canEditInterventions = at(7),
        .canValidateInterventions = at(8),
        .canEditInterventionCosts = at(9),
        .canViewSiteSurveys = at(10),
        .canEditSiteSurveys = at(11),
        .canViewWorkOrders = at(12),
        .canEditWorkOrders = at(13),
        .canViewActivities = at(14),
        .canEditActivities = at(15),
        .canViewRentalContracts = at(16),
        .canEditRentalContracts = at(17),
        .vaultAccess = vault,
        .canManageUsers = at(18),
        .featurePermissions = std::move(features),
    };
}

// Starts from the role's defaults and puts the given feature map in place of whatever map they
// carried. Calling it without features therefore gives an empty map, and each answer then comes
// from the module flags and built-in rules.
MemberPermission roleDefaults(const char *role, Features features = {})
{
    MemberPermission::Fields fields =
        rolePermission(QStringLiteral("c-1"), QString::fromUtf8(role), QStringLiteral("u-1")).fields();
    fields.featurePermissions = std::move(features);
    return MemberPermission(fields);
}

// The smallest row fromMap accepts, the two ids, plus the columns a case cares about.
QJsonObject row(std::initializer_list<QPair<QString, QJsonValue>> extra)
{
    QJsonObject object{{"company_id", "c-1"}, {"user_id", "u-1"}};
    // insert overwrites an existing key, so a case may also replace one of the two ids.
    for (const auto &[key, value] : extra)
        object.insert(key, value);
    return object;
}

// The answers of `allows` for the 19 catalogue keys, in catalogue order.
QString answers(const MemberPermission &permission)
{
    // Position i is the answer for the i-th catalogue feature. Do not compare this string with the
    // ones passed to fieldsFrom: the length is the same but the positions mean different things.
    QString result;
    for (const MemberFeature &feature : MemberFeature::all())
        result.append(permission.allows(feature.key()) ? u'y' : u'n');
    return result;
}

// The 23 columns of a row: two ids, 18 module flags, the vault level, the manage-users flag and
// the feature map. A new column in toUpsertMap must be added here as well.
const QStringList kColumns{
    "company_id",           "user_id",           "can_view_customers",         "can_edit_customers",
    "can_view_systems",     "can_edit_systems",  "can_view_documents",         "can_edit_documents",
    "can_view_interventions", "can_edit_interventions", "can_validate_interventions", "can_edit_intervention_costs",
    "can_view_site_surveys", "can_edit_site_surveys", "can_view_work_orders",   "can_edit_work_orders",
    "can_view_activities",  "can_edit_activities", "can_view_rental_contracts", "can_edit_rental_contracts",
    "vault_access",         "can_manage_users",  "feature_permissions"};

} // namespace

class MemberPermissionTest : public QObject
{
    Q_OBJECT

private slots:
    void defaultsForRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("vault");
        QTest::newRow("owner") << "owner" << "yyyyyyyyyyyyyyyyyyy" << "admin";
        QTest::newRow("admin") << "admin" << "yyyyyyyyyyyyyyyyyyy" << "admin";
        // Office has every module flag but may not manage users, and its vault level stays "none":
        // wide module rights do not open the vault.
        QTest::newRow("office") << "office" << "yyyyyyyyyyyyyyyyyyn" << "none";
        // Reading the string by position: 0 to 7 are on, 8 and 9 (validate, costs) off, 10 to 15
        // on, and 16 to 18 (rental contracts, manage users) off.
        QTest::newRow("technical manager") << "technical_manager" << "yyyyyyyynnyyyyyynnn" << "none";
        QTest::newRow("technician") << "technician" << "ynynynyynnnnnnyynnn" << "none";
        QTest::newRow("viewer") << "viewer" << "ynynynynnnnnnnnnnnn" << "none";
        // An unrecognised role falls back to the same flags as viewer: view on customers, systems,
        // documents and interventions, nothing else. Wrong case and an empty role end there too.
        QTest::newRow("unknown role") << "supervisor" << "ynynynynnnnnnnnnnnn" << "none";
        QTest::newRow("role keys are exact") << "Owner" << "ynynynynnnnnnnnnnnn" << "none";
        QTest::newRow("empty role") << "" << "ynynynynnnnnnnnnnnn" << "none";
    }

    void defaultsForRole()
    {
        QFETCH(QString, role);
        QFETCH(QString, flags);
        QFETCH(QString, vault);
        const MemberPermission permission =
            rolePermission(QStringLiteral("c-1"), role, QStringLiteral("u-1"));
        // Compares the complete field set, so the ids and the empty feature map are checked along
        // with the flags.
        QCOMPARE(permission.fields(), fieldsFrom(flags, vault));
    }

    void allows_data()
    {
        QTest::addColumn<MemberPermission>("permission");
        QTest::addColumn<QString>("expected"); // catalogue order, see MemberFeature::all()

        QTest::newRow("owner") << roleDefaults("owner") << "yyyyyyyyyyyyyyyyyyy";
        QTest::newRow("office") << roleDefaults("office") << "yyynyynyynnyyyynnnn";
        QTest::newRow("technician") << roleDefaults("technician") << "yyynyynyynnyyynnnnn";
        QTest::newRow("viewer") << roleDefaults("viewer") << "yyynynnyynnyyynnnnn";
        QTest::newRow("unknown role as viewer") << roleDefaults("supervisor") << "yyynynnyynnyyynnnnn";
        // Differs from the plain viewer row at positions 5 (calendar.edit) and 15 (import),
        // counted from 0. calendar.edit can hold because its parent calendar.view is on at
        // position 4.
        QTest::newRow("explicit grant to viewer")
            << roleDefaults("viewer", {{"calendar.edit", true}, {"import", true}}) << "yyynyynyynnyyynynnn";
        // An explicit false beats the role: positions 7 and 15 turn to 'n' and the rest of the
        // owner's answers stay.
        QTest::newRow("explicit refusal wins over owner")
            << roleDefaults("owner", {{"import", false}, {"statistics.view", false}}) << "yyyyyyynyyyyyyynyyy";
        // The parent is decided first. With calendar.view refused, the explicit true on
        // calendar.edit has no effect, so positions 4 and 5 are both 'n'. Refusing chat.view
        // clears positions 0 and 1 in the same way.
        QTest::newRow("refused parent refuses explicit child")
            << roleDefaults("viewer", {{"calendar.view", false}, {"calendar.edit", true}, {"chat.view", false}})
            << "nnynnnnyynnyyynnnnn";
        // Positions 8 to 10 go off: tickets.view and the two keys under it, even though one of
        // them is granted explicitly and the role is owner.
        QTest::newRow("child of refused parent stays off for owner")
            << roleDefaults("owner", {{"tickets.view", false}, {"tickets.edit", true}}) << "yyyyyyyynnnyyyyyyyy";
        // calendar.view is derived false here, so the explicit calendar.edit cannot hold.
        QTest::newRow("parent refused by module flag")
            << MemberPermission::fromMap(row({{"can_view_interventions", false},
                                              {"feature_permissions", QJsonObject{{"calendar.edit", true}}}}))
            << "yyynnnnnynnyyynnnnn";
        // Compare with the row above: position 7, statistics.view, is off there with interventions
        // and site surveys both off, and on here because one of the two is enough. The calendar at
        // position 4 does not follow site surveys and stays off.
        QTest::newRow("statistics through site surveys alone")
            << MemberPermission::fromMap(row({{"can_view_interventions", false}, {"can_view_site_surveys", true}}))
            << "yyynnnnyynnyyynnnnn";
        // Position 13 drops to 'n' with the customers view, and position 14 stays 'n' although
        // editing customers is allowed: the edit flag does not make up for the missing view.
        QTest::newRow("contracts follow customers")
            << MemberPermission::fromMap(row({{"can_view_customers", false}, {"can_edit_customers", true}}))
            << "yyynynnyynnyynnnnnn";
        // With each module flag off, the keys tied to module views (4, 7 and 13) are refused.
        // Against the viewer row, managing users alone turns on 3, 9, 10 and 15 to 18.
        QTest::newRow("manage users opens its group")
            << MemberPermission(fieldsFrom("nnnnnnnnnnnnnnnnnny", "none")) << "yyyynnnnyyyyynnyyyy";
    }

    void allows()
    {
        QFETCH(MemberPermission, permission);
        QFETCH(QString, expected);
        QCOMPARE(answers(permission), expected);
    }

    void allows_keyOutsideCatalogue_isRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("unknown key granted explicitly") << "reports.view";
        QTest::newRow("module column name") << "can_view_customers";
        QTest::newRow("catalogue key in capitals") << "CHAT.VIEW";
        QTest::newRow("empty") << "";
    }

    void allows_keyOutsideCatalogue_isRefused()
    {
        QFETCH(QString, key);
        // Everything that could help is given: all flags, the admin vault and an explicit true for
        // the very key. The refusal can then come only from the key not being in the catalogue.
        const MemberPermission permission(fieldsFrom("yyyyyyyyyyyyyyyyyyy", "admin", {{key, true}}));
        QVERIFY(!permission.allows(key));
    }

    void fromMap_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<MemberPermission>("expected");

        // Defaults of a row with just its ids: the same four views as the viewer role and no vault
        // access.
        const MemberPermission basic(fieldsFrom("ynynynynnnnnnnnnnnn", "none"));
        QTest::newRow("no columns: four views, no vault") << row({}) << basic;
        QTest::newRow("nulls count as absent")
            << row({{"can_view_customers", QJsonValue::Null},
                    {"can_edit_customers", QJsonValue::Null},
                    {"vault_access", QJsonValue::Null},
                    {"feature_permissions", QJsonValue::Null}})
            << basic;
        // Flags are kept as stored and not tied to each other: position 17, editing rental
        // contracts, is on while its view at 16 stays off.
        QTest::newRow("stored values win over defaults")
            << row({{"can_view_customers", false},
                    {"can_edit_rental_contracts", true},
                    {"vault_access", "edit"},
                    {"can_manage_users", true}})
            << MemberPermission(fieldsFrom("nnynynynnnnnnnnnnyy", "edit"));
        // Feature entries are filtered, not refused: the unknown key, the text "yes" and the
        // number 0 are dropped without an exception, and chat.send alone remains. Module flags are
        // stricter, as the malformed cases show.
        QTest::newRow("only catalogue keys with bool values")
            << row({{"feature_permissions",
                     QJsonObject{{"chat.send", true}, {"reports.view", true}, {"import", "yes"}, {"audit.view", 0}}}})
            << MemberPermission(fieldsFrom("ynynynynnnnnnnnnnnn", "none", {{"chat.send", true}}));
        // A stored false must survive parsing. Dropping it would let the answer fall back to the
        // role or module rule.
        QTest::newRow("explicit refusal kept")
            << row({{"feature_permissions", QJsonObject{{"audit.view", false}}}})
            << MemberPermission(fieldsFrom("ynynynynnnnnnnnnnnn", "none", {{"audit.view", false}}));
    }

    void fromMap()
    {
        QFETCH(QJsonObject, input);
        QFETCH(MemberPermission, expected);
        QCOMPARE(MemberPermission::fromMap(input).fields(), expected.fields());
    }

    void fromMap_malformed_data()
    {
        QTest::addColumn<QJsonObject>("input");
        QTest::newRow("no company") << QJsonObject{{"user_id", "u-1"}};
        QTest::newRow("null user") << QJsonObject{{"company_id", "c-1"}, {"user_id", QJsonValue::Null}};
        QTest::newRow("numeric user") << QJsonObject{{"company_id", "c-1"}, {"user_id", 7}};
        // There is no conversion for module flags: "true" and 1 both raise FormatException instead
        // of being taken as yes.
        QTest::newRow("flag as text") << row({{"can_edit_customers", "true"}});
        QTest::newRow("flag as number") << row({{"can_view_systems", 1}});
        QTest::newRow("vault as number") << row({{"vault_access", 3}});
        // The feature column as a whole must be an object; leniency applies to its entries and not
        // to its shape.
        QTest::newRow("features as list") << row({{"feature_permissions", QJsonArray{"chat.view"}}});
    }

    void fromMap_malformed()
    {
        QFETCH(QJsonObject, input);
        QVERIFY_THROWS_EXCEPTION(FormatException, MemberPermission::fromMap(input));
    }

    void toUpsertMap_adminDefaults()
    {
        const QJsonObject map = roleDefaults("admin").toUpsertMap();
        QStringList keys = map.keys();
        QStringList expectedKeys = kColumns;
        // Both lists are sorted because the set of columns matters here, not their order.
        keys.sort();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);
        QCOMPARE(map.value("vault_access"), QJsonValue("admin"));
        // An empty feature map is still written, as an empty object. Leaving the column out would
        // already fail the key comparison above.
        QVERIFY(map.value("feature_permissions").isObject());
        QVERIFY(map.value("feature_permissions").toObject().isEmpty());
        QCOMPARE(map.value("can_manage_users"), QJsonValue(true));
    }

    void toUpsertMap_readsBackUnchanged_data()
    {
        QTest::addColumn<MemberPermission>("permission");
        QTest::newRow("technician") << roleDefaults("technician");
        // Includes states no role gives, such as editing customers without viewing them, and one
        // refused and one granted feature, so a writer that tidied up flags or dropped false
        // entries would be caught.
        QTest::newRow("mixed flags and features")
            << MemberPermission(
                   fieldsFrom("nyynnyyynyynnyynyny", "view", {{"chat.send", false}, {"tickets.accounts", true}}));
    }

    void toUpsertMap_readsBackUnchanged()
    {
        QFETCH(MemberPermission, permission);
        // Through JSON text, as the row travels to the backend and back.
        const QJsonObject travelled = QJsonDocument::fromJson(QJsonDocument(permission.toUpsertMap()).toJson()).object();
        QCOMPARE(MemberPermission::fromMap(travelled).fields(), permission.fields());
    }

    void vaultLevels_data()
    {
        QTest::addColumn<QString>("vault");
        QTest::addColumn<bool>("view");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("admin");
        // Levels build on each other: edit includes view, and admin includes both. An unknown
        // level opens nothing, and matching respects case.
        QTest::newRow("none") << "none" << false << false << false;
        QTest::newRow("view") << "view" << true << false << false;
        QTest::newRow("edit") << "edit" << true << true << false;
        QTest::newRow("admin") << "admin" << true << true << true;
        QTest::newRow("unknown level") << "owner" << false << false << false;
        QTest::newRow("level in capitals") << "VIEW" << false << false << false;
    }

    void vaultLevels()
    {
        QFETCH(QString, vault);
        QFETCH(bool, view);
        QFETCH(bool, edit);
        QFETCH(bool, admin);
        const MemberPermission permission(fieldsFrom("ynynynynnnnnnnnnnnn", vault));
        QCOMPARE(permission.canViewVault(), view);
        QCOMPARE(permission.canEditVault(), edit);
        QCOMPARE(permission.canAdminVault(), admin);
    }

    void catalogue_parentsComeFirstAndKeysAreUnique()
    {
        // Holds the keys met so far, so one pass checks both uniqueness and that a parent stands
        // earlier in the list than its children.
        QSet<QString> seen;
        for (const MemberFeature &feature : MemberFeature::all()) {
            QVERIFY2(!seen.contains(feature.key()), qPrintable(feature.key()));
            // Top-level features have no parent key; the optional is dereferenced only after this
            // check.
            if (feature.parentKey())
                QVERIFY2(seen.contains(*feature.parentKey()), qPrintable(feature.key()));
            seen.insert(feature.key());
        }
        // The answer strings above have one letter per feature. Adding a feature changes this
        // number and each of those strings.
        QCOMPARE(seen.size(), 19);
    }
};

MORVANE_TEST_GUILESS_MAIN(MemberPermissionTest)
#include "member_permission_test.moc"
