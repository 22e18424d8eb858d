/*
 * Checks how company and member rows read from JSON become value objects, and what those objects
 * answer. Rows go through the two fromMap functions: good rows are compared with expected values,
 * and malformed ones must raise FormatException. Members built directly by a helper cover the
 * display name fallback. The last tests pin the owner check and the role labels. Slots ending in
 * _data fill a table, and QTest runs the slot of the same name once per row, so column names and
 * types must match between the two.
 */
#include "models/company/company.h"
#include "models/company/company_member.h"
#include "models/permissions/member_role.h"
#include "runner/test_entry.h"
#include "support/role_permissions.h"
#include "utils/app_exception.h"

#include <QJsonObject>
#include <QTest>

#include <optional>

using OptionalText = std::optional<QString>;
// QTest data columns are stored by meta-type, so the optional must be declared before addColumn
// and QFETCH use it.
Q_DECLARE_METATYPE(OptionalText)

namespace {

// Builds a member without going through JSON, so display name cases do not depend on parsing.
// Company and role stay fixed. The permission is built for the same company, role and user id,
// which keeps the object consistent. The optionals are taken by value and moved on.
CompanyMember member(OptionalText firstName, OptionalText lastName, OptionalText email, const QString &userId)
{
    return CompanyMember(QStringLiteral("c-1"), userId, QStringLiteral("viewer"), true, false, std::move(firstName),
                         std::move(lastName), std::move(email),
                         rolePermission(QStringLiteral("c-1"), QStringLiteral("viewer"), userId));
}

// The first eight characters, 3f2a9c1e, are the part before the first hyphen. The expected
// fallback names below repeat them, so the two must change together.
const QString kUuid = QStringLiteral("3f2a9c1e-7b4d-4e8a-9c2f-1d6e5b7a8c90");

} // namespace

class CompanyMemberTest : public QObject
{
    Q_OBJECT

private slots:
    void company_fromMap()
    {
        // The role is the second argument and not a key of the row: the same company can be read
        // for users with different roles. The row's active key has no counterpart in the expected
        // Company.
        const Company company =
            Company::fromMap(QJsonObject{{"id", "c-9"}, {"name", "Allarmi Rossi"}, {"active", true}}, "technician");
        QCOMPARE(company, Company("c-9", "Allarmi Rossi", "technician"));
    }

    void company_fromMap_malformed_data()
    {
        // A missing key, a wrong type and an explicit null are separate cases, and each must be
        // refused for these required fields.
        QTest::addColumn<QJsonObject>("row");
        QTest::newRow("no name") << QJsonObject{{"id", "c-9"}};
        QTest::newRow("numeric id") << QJsonObject{{"id", 9}, {"name", "Allarmi Rossi"}};
        QTest::newRow("null name") << QJsonObject{{"id", "c-9"}, {"name", QJsonValue::Null}};
    }

    void company_fromMap_malformed()
    {
        QFETCH(QJsonObject, row);
        // Passes only when FormatException itself, or a type derived from it, is thrown. A quiet
        // default or another exception fails the row.
        QVERIFY_THROWS_EXCEPTION(FormatException, Company::fromMap(row, "owner"));
    }

    void displayName_data()
    {
        QTest::addColumn<OptionalText>("firstName");
        QTest::addColumn<OptionalText>("lastName");
        QTest::addColumn<OptionalText>("email");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("expected");
        // An empty optional stands for an absent value, which is different from a present but
        // blank string. Both kinds appear below and must lead to the same fallback.
        const OptionalText none;
        QTest::newRow("both names") << OptionalText("Anna") << OptionalText("Rossi") << OptionalText("a@x.it") << kUuid
                                    << "Anna Rossi";
        // A blank part is dropped together with the joining space: the result is "Anna", with
        // nothing after it.
        QTest::newRow("blank last name") << OptionalText("Anna") << OptionalText("   ") << none << kUuid << "Anna";
        QTest::newRow("last name alone") << none << OptionalText("Rossi") << none << kUuid << "Rossi";
        // Trimming decides whether a name is blank but does not alter a name that is used: "
        // Anna", one space and "Rossi " give " Anna Rossi ".
        QTest::newRow("names kept untrimmed") << OptionalText(" Anna") << OptionalText("Rossi ") << none << kUuid
                                              << " Anna Rossi ";
        // With both names blank the e-mail is next in line. Unlike the names, it is trimmed before
        // it is shown.
        QTest::newRow("blank names, e-mail trimmed") << OptionalText(" ") << OptionalText("") << OptionalText("  a@x.it ")
                                                     << kUuid << "a@x.it";
        // A blank e-mail counts as absent too, so the user id is the last resort.
        QTest::newRow("blank e-mail") << none << none << OptionalText("  ") << kUuid << "Utente 3f2a9c1e";
        QTest::newRow("long id cut to 8") << none << none << none << kUuid << "Utente 3f2a9c1e";
        // Eight characters is the boundary: this id is used in full, and the two-character one
        // below is neither padded nor refused.
        QTest::newRow("8-character id whole") << none << none << none << "abcdefgh" << "Utente abcdefgh";
        QTest::newRow("short id whole") << none << none << none << "u1" << "Utente u1";
    }

    void displayName()
    {
        QFETCH(OptionalText, firstName);
        QFETCH(OptionalText, lastName);
        QFETCH(OptionalText, email);
        QFETCH(QString, userId);
        QFETCH(QString, expected);
        QCOMPARE(member(firstName, lastName, email, userId).displayName(), expected);
    }

    void fromMap_defaultsAndNames_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("isTechnician");
        QTest::addColumn<OptionalText>("firstName");
        QTest::addColumn<OptionalText>("email");
        const QJsonObject base{{"company_id", "c-1"}, {"user_id", "u-1"}, {"role", "technician"}};
        // The role here is "technician", yet isTechnician stays false: the flag comes from its own
        // column and is not derived from the role.
        QTest::newRow("flags absent: active, not technician") << base << true << false << OptionalText() << OptionalText();
        // A copy, so the inserts leave base unchanged for the full row built further down.
        QJsonObject nulls = base;
        nulls.insert("active", QJsonValue::Null);
        nulls.insert("is_technician", QJsonValue::Null);
        nulls.insert("first_name", QJsonValue::Null);
        QTest::newRow("nulls as absent") << nulls << true << false << OptionalText() << OptionalText();
        QJsonObject full = base;
        // Both flags are the opposite of their defaults, so a parser that ignored the columns
        // would fail this row.
        full.insert("active", false);
        full.insert("is_technician", true);
        full.insert("first_name", "Luca");
        full.insert("email", "luca@x.it");
        QTest::newRow("stored values") << full << false << true << OptionalText("Luca") << OptionalText("luca@x.it");
    }

    void fromMap_defaultsAndNames()
    {
        QFETCH(QJsonObject, row);
        QFETCH(bool, active);
        QFETCH(bool, isTechnician);
        QFETCH(OptionalText, firstName);
        QFETCH(OptionalText, email);
        // The empty third argument means no stored permissions are supplied; parsing the member
        // must work without them.
        const CompanyMember parsed = CompanyMember::fromMap(row, "c-1", {});
        QCOMPARE(parsed.active(), active);
        QCOMPARE(parsed.isTechnician(), isTechnician);
        QCOMPARE(parsed.firstName(), firstName);
        QCOMPARE(parsed.email(), email);
        QCOMPARE(parsed.role(), QStringLiteral("technician"));
    }

    void fromMap_malformed_data()
    {
        // Ids and role are required, while flags and names may be missing. An optional column that
        // is present must still have the right type.
        QTest::addColumn<QJsonObject>("row");
        QTest::newRow("no role") << QJsonObject{{"company_id", "c-1"}, {"user_id", "u-1"}};
        QTest::newRow("no user") << QJsonObject{{"company_id", "c-1"}, {"role", "viewer"}};
        // Text is not converted: "true" is refused and does not become the bool true.
        QTest::newRow("active as text")
            << QJsonObject{{"company_id", "c-1"}, {"user_id", "u-1"}, {"role", "viewer"}, {"active", "true"}};
        QTest::newRow("name as number")
            << QJsonObject{{"company_id", "c-1"}, {"user_id", "u-1"}, {"role", "viewer"}, {"last_name", 3}};
    }

    void fromMap_malformed()
    {
        QFETCH(QJsonObject, row);
        QVERIFY_THROWS_EXCEPTION(FormatException, CompanyMember::fromMap(row, "c-1", {}));
    }

    void fromMap_permission()
    {
        const MemberPermission stored =
            MemberPermission::fromMap(QJsonObject{{"company_id", "c-1"}, {"user_id", "u-1"}, {"can_manage_users", true}});
        // Keyed by user id, which is how fromMap finds the permission that belongs to a row.
        const QHash<QString, MemberPermission> storedByUser{{"u-1", stored}};

        const CompanyMember withRow = CompanyMember::fromMap(
            QJsonObject{{"company_id", "c-1"}, {"user_id", "u-1"}, {"role", "viewer"}}, "c-1", storedByUser);
        QCOMPARE(withRow.permission(), stored);

        // Rights the caller may not read: none granted, in the company that was asked for.
        const CompanyMember withoutRow = CompanyMember::fromMap(
            QJsonObject{{"company_id", "c-other"}, {"user_id", "u-2"}, {"role", "office"}}, "c-1", storedByUser);
        // The row says c-other but the expected permission says c-1: the company argument wins
        // over the row's column. The office role adds nothing either, since rights are not worked
        // out from the role when the stored entry is absent.
        QCOMPARE(withoutRow.permission(), MemberPermission::none("c-1", "u-2"));
    }

    void isOwner_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("expected");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("admin") << "admin" << false;
        // Role keys are compared with case, so "OWNER" gives no owner rights.
        QTest::newRow("capitals") << "OWNER" << false;
    }

    void isOwner()
    {
        QFETCH(QString, role);
        QFETCH(bool, expected);
        const CompanyMember parsed =
            CompanyMember::fromMap(QJsonObject{{"company_id", "c-1"}, {"user_id", "u-1"}, {"role", role}}, "c-1", {});
        QCOMPARE(parsed.isOwner(), expected);
    }

    void roleLabel_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("expected");
        QTest::newRow("owner") << "owner" << "Owner";
        QTest::newRow("admin") << "admin" << "Amministratore";
        QTest::newRow("technical manager") << "technical_manager" << "Responsabile tecnico";
        QTest::newRow("technician") << "technician" << "Tecnico";
        QTest::newRow("office") << "office" << "Amministrazione";
        QTest::newRow("viewer") << "viewer" << "Solo lettura";
        // A role without a label is returned as it came, so a role added in the backend still
        // shows up as text. Matching is exact here too: "Admin" is not translated.
        QTest::newRow("unknown kept") << "supervisor" << "supervisor";
        QTest::newRow("capitals kept") << "Admin" << "Admin";
        QTest::newRow("empty kept") << "" << "";
    }

    void roleLabel()
    {
        QFETCH(QString, role);
        QFETCH(QString, expected);
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it inside the class.
        QCOMPARE(::roleLabel(role), expected);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included in this same
// file, after the class.
MORVANE_TEST_GUILESS_MAIN(CompanyMemberTest)
#include "company_member_test.moc"
