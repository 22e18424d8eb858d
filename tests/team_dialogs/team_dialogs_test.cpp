/*
 * Drives three team dialogs (invite, member permissions, member profile) as live widgets, then
 * checks what reached the database with direct SQL. Tests that save or send start from a company
 * in the test backend, usually a fresh one. The test signs in through the shared client, opens a
 * window, finds controls by object name, clicks them and awaits the task the dialog's `open`
 * returned. Tests of the switches alone use `openInvite` and a made-up company, since they send
 * nothing. Rights are compared as strings of 1 and 0 built by `state` and `features`, so the order
 * of modules and features is part of the expected data. The last test leaves the widgets out and
 * calls the permission service directly.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/parse_json.h"
#include "support/role_permissions.h"
#include "support/screenshots.h"
#include "support/shared_company.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/company/company.h"
#include "models/company/company_member.h"
#include "models/permissions/member_feature.h"
#include "pages/team/admin_member_profile_dialog.h"
#include "pages/team/invite_company_member_dialog.h"
#include "pages/team/member_permission_dialog.h"
#include "runner/test_entry.h"
#include "services/company/company_invitation_service.h"
#include "services/permissions/member_permission_service.h"
#include "theme/morvane_theme.h"
#include "screen/message_host.h"
#include "widgets/team/permission_module_tile.h"
#include "widgets/text/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// The module rows' object names, in the order shown.
const QStringList &moduleColumns()
{
    // Built once on first use. The order fixes the digit positions in `state`: rental_contracts
    // has index 5, so its view and edit digits are characters 10 and 11.
    static const QStringList columns = {"customers",  "systems",          "site_surveys", "work_orders",
                                        "activities", "rental_contracts", "documents",    "interventions"};
    return columns;
}

} // namespace

// The invite, member permission and member profile dialogs, driven as widgets against the local backend.
class TeamDialogsTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. The window, by contrast, is made anew by the
    // tests that need one.
    void initTestCase();
    // Qt Test runs this after each test function and after each data row, so a row starts without
    // a window or a session.
    void cleanup();

    // Qt Test pairs a slot with its `_data` twin by name: the twin fills the table first, then the
    // slot runs once per row. Renaming one without the other breaks the pair.
    void switchRules_data();
    void switchRules();
    void interventionSubRights();
    void roleChoices_data();
    void roleChoices();
    void rolePresets_data();
    void rolePresets();
    void administratorLocks();
    void inviteValidation_data();
    void inviteValidation();
    void inviteSent();
    void inviteRefused();
    void inviteDismissedWhileSending();

    void permissionDialogOpensFromStoredRow();
    void permissionDialogSaves();
    void permissionDialogCancelStoresNothing();
    void permissionDialogRefused();

    void profileDialogSaves_data();
    void profileDialogSaves();
    void profileDialogRefused();

    void backendRefusesHiddenWrites_data();
    void backendRefusesHiddenWrites();

private:
    void openWindow();
    void signIn(const TestMember &member);
    // The invitation dialog of a member of `callerRole`, its role presets read (as a signed-in
    // user: the backend holds them).
    InviteCompanyMemberDialog *openInvite(const QString &callerRole);
    // Picks `role` and waits for its presets.
    static bool pickRole(InviteCompanyMemberDialog *dialog, const QString &role);
    CompanyMember memberOf(const TestCompany &company, const QString &userId);
    template <typename Dialog> Dialog *shownDialog();
    QString snack() const;
    QString state(QWidget *dialog) const; // module flags and sub-rights as 1/0, see rolePresets
    QString features(QWidget *dialog) const;
    QCheckBox *moduleSwitch(QWidget *dialog, const QString &column, bool edit) const;
    void saveShot(QWidget *dialog, const QString &name);

    // The owning members are destroyed in reverse order of declaration, so the window and its
    // message host go before the clock the host was given, and the backend goes last.
    std::unique_ptr<TestBackend> m_backend;
    // Used by `inviteValidation` alone, whose rows leave the company's invitations untouched and
    // can therefore share it.
    SharedCompany m_rowsCompany;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    // Set again by each `openWindow`. `snack` reads through it without a check, so a test must
    // open a window before it asks for a message.
    MessageHost *m_messages = nullptr;
};

void TeamDialogsTest::initTestCase()
{
    // The backend has to exist first, because its address and key are passed to the client's
    // initialisation below.
    m_backend = std::make_unique<TestBackend>();
    m_clock = std::make_unique<FakeClock>();
    // Sets up the process-wide client that the dialogs and `signIn` share. Tests change its
    // session but do not initialise it again.
    awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
}

void TeamDialogsTest::cleanup()
{
    // The window goes first, taking the dialogs parented to it along, so none of them is still on
    // screen when the session ends below.
    m_window.reset();
    // Tests such as `permissionDialogOpensFromStoredRow` never sign in, so there may be no session
    // to end.
    if (BackendClient::instance().currentSession())
        awaitTask(BackendClient::instance().signOut());
}

void TeamDialogsTest::openWindow()
{
    // Assigning a new window destroys the previous one together with its children. Pointers to
    // earlier dialogs are invalid from here on.
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::dark().applyTo(m_window.get());
    // The message host works on the fake clock instead of real time, and `snack` reads the
    // messages it shows.
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    m_window->resize(1000, 900);
    m_window->show();
}

void TeamDialogsTest::signIn(const TestMember &member)
{
    // Signs in the shared client that the dialogs use. The member's own `client`, which `memberOf`
    // and the last test use, is a separate object.
    m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
}

// Returns null when the presets have not arrived within 10 seconds, so callers check the pointer
// before using it. It waits with `qWaitFor` because the QTRY macros leave by a plain `return`,
// which does not compile in a function that returns a value.
InviteCompanyMemberDialog *TeamDialogsTest::openInvite(const QString &callerRole)
{
    // A session that already exists is kept. Otherwise a new user without any company is enough,
    // since the presets only need someone signed in.
    if (!BackendClient::instance().currentSession()) {
        const TestUser user = m_backend->createUser();
        m_backend->signIn(BackendClient::instance(), user.email, user.password, TestDevice::None);
    }
    openWindow();
    // The company id is made up and matches nothing in the backend. That works as long as the
    // tests using this helper only switch rights and read them back; a test that sends an
    // invitation needs a company from `createCompany`.
    auto *dialog = new InviteCompanyMemberDialog(Company("c1", "Rossi Impianti", callerRole), m_window.get());
    dialog->show();
    if (!QTest::qWaitFor([dialog] { return !dialog->isLoadingPresets(); }, 10000))
        return nullptr;
    return dialog;
}

bool TeamDialogsTest::pickRole(InviteCompanyMemberDialog *dialog, const QString &role)
{
    // Goes through the dialog's own method. `rolePresets` covers the other way in, the combo box's
    // `activated` signal.
    dialog->chooseRole(role);
    return QTest::qWaitFor([dialog] { return !dialog->isLoadingPresets(); }, 10000);
}

// Reads the member list through the owner's own client, so it works whoever is signed in to the
// shared client, and also when nobody is. It reads the database at call time: a test that changes
// the member's row by SQL must do so before calling this.
CompanyMember TeamDialogsTest::memberOf(const TestCompany &company, const QString &userId)
{
    MemberPermissionService service(*company.owner.client);
    for (const CompanyMember &member : awaitTask(service.getCompanyMembers(company.id))) {
        if (member.userId() == userId)
            return member;
    }
    // An unknown id means the test's setup is wrong, so it ends the test with an exception instead
    // of handing back an empty member.
    throw std::runtime_error("no such member");
}

// Finds the dialog that a running `open` task has put under the window. The task hands back only
// the final result, so this lookup is how a test gets at the widget. It looks by type, which is
// enough while a window holds one dialog of that type.
template <typename Dialog> Dialog *TeamDialogsTest::shownDialog()
{
    Dialog *found = nullptr;
    // QTRY_VERIFY keeps processing events until the dialog exists and is visible. On failure it
    // leaves by a plain `return`, so it sits in a lambda returning void, which lets the template
    // itself return a pointer.
    [&] { QTRY_VERIFY((found = m_window->findChild<Dialog *>()) && found->isVisible()); }();
    return found;
}

// Gives the first visible message, or an empty string when none is shown. Tests therefore compare
// with `QString()` to state that no message appeared.
QString TeamDialogsTest::snack() const
{
    const QStringList texts = m_messages->visibleTexts();
    return texts.isEmpty() ? QString() : texts.first();
}

// Finds the row through its object name, "module_" plus the column, and picks one of its two
// switches. An unknown column gives null; `switchRules` checks for that, while `state` relies on
// `moduleColumns` naming existing rows.
QCheckBox *TeamDialogsTest::moduleSwitch(QWidget *dialog, const QString &column, bool edit) const
{
    auto *tile = dialog->findChild<PermissionModuleTile *>(QStringLiteral("module_") + column);
    return tile ? (edit ? tile->editSwitch() : tile->viewSwitch()) : nullptr;
}

// Writes the rights shown as one line: eight view/edit pairs, a blank, validation and costs, a
// blank, the vault key, and " manage" if user management is on. The technician preset reads
// "1010000011001011 00 none": customers 10, systems 10, activities 11, documents 10, interventions
// 11, the rest 00. It reads the switches even when they are hidden, so it can differ from what
// `invitationPermission` would send.
QString TeamDialogsTest::state(QWidget *dialog) const
{
    QString bits;
    for (const QString &column : moduleColumns()) {
        bits += moduleSwitch(dialog, column, false)->isChecked() ? '1' : '0';
        bits += moduleSwitch(dialog, column, true)->isChecked() ? '1' : '0';
    }
    bits += QLatin1Char(' ');
    bits += dialog->findChild<QCheckBox *>(QStringLiteral("validateSwitch"))->isChecked() ? '1' : '0';
    bits += dialog->findChild<QCheckBox *>(QStringLiteral("costsSwitch"))->isChecked() ? '1' : '0';
    // Reads the entry's data key, not its label, so the expected strings do not depend on the
    // Italian text.
    bits += QLatin1Char(' ') + dialog->findChild<QComboBox *>(QStringLiteral("vaultAccess"))->currentData().toString();
    bits += dialog->findChild<QCheckBox *>(QStringLiteral("manageUsersSwitch"))->isChecked() ? " manage" : "";
    return bits;
}

// One digit per feature in the order of `MemberFeature::all()`. Inserting a feature into that
// catalogue shifts the digits after it in the expected strings of these tests.
QString TeamDialogsTest::features(QWidget *dialog) const
{
    QString bits;
    for (const MemberFeature &feature : MemberFeature::all())
        bits += dialog->findChild<QCheckBox *>(QStringLiteral("feature_") + feature.key())->isChecked() ? '1' : '0';
    return bits;
}

void TeamDialogsTest::saveShot(QWidget *dialog, const QString &name)
{
    // Lets pending layout and paint events run first, so the picture shows the state after the
    // last click.
    QCoreApplication::processEvents();
    // A failed check here returns from this helper only. The failure is recorded, but the calling
    // test goes on to its next line.
    QVERIFY(dialog->isVisible());
    QVERIFY(saveScreenshot(dialog, name));
}

// The shared module and feature rules, tapped as a user taps them in the invite dialog.
void TeamDialogsTest::switchRules_data()
{
    QTest::addColumn<QStringList>("taps"); // "view:<column>=1", "edit:<column>=0", "feature:<key>=1"
    QTest::addColumn<QString>("rentals");  // view and edit of "Noleggi" afterwards
    QTest::addColumn<QString>("features"); // the 19 features afterwards, in catalogue order
    // The technician preset, which the dialog opens with. The first two digits are chat.view and
    // chat.send; digits five to seven are calendar.view, calendar.edit and calendar.manage, here
    // 1, 1 and 0.
    const QString technician = QStringLiteral("1110110110011100000");
    // The technician preset has rentals at 00, so a single tap on edit must give 11: editing
    // implies viewing.
    QTest::newRow("edit on turns view on") << QStringList{"edit:rental_contracts=1"} << "11" << technician;
    QTest::newRow("then view off turns both off")
        << QStringList{"edit:rental_contracts=1", "view:rental_contracts=0"} << "00" << technician;
    // The implication runs one way only: 10 is a valid pair, while 01 appears in no expected
    // result.
    QTest::newRow("view on leaves edit off") << QStringList{"view:rental_contracts=1"} << "10" << technician;
    QTest::newRow("edit off keeps view") << QStringList{"edit:rental_contracts=1", "edit:rental_contracts=0"} << "10"
                                         << technician;
    // Turning the parent off clears both chat digits, and turning the child on brings the parent
    // back. The result equals the untouched preset.
    QTest::newRow("chat messages on with its parent off")
        << QStringList{"feature:chat.view=0", "feature:chat.send=1"} << "00" << technician;
    // The first two digits fall from 11 to 00 with one tap on the parent.
    QTest::newRow("chat view off clears messages")
        << QStringList{"feature:chat.view=0"} << "00" << QStringLiteral("0010110110011100000");
    // Manage is switched on first, so all three calendar digits are 1 before the parent goes off.
    // They end as 000, which shows that a child the user set by hand is cleared like one from the
    // preset.
    QTest::newRow("calendar view off clears both children")
        << QStringList{"feature:calendar.manage=1", "feature:calendar.view=0"} << "00"
        << QStringLiteral("1110000110011100000");
    // The parent's tap clears view and edit; manage then turns itself and view on. The calendar
    // digits end as 101 and not the preset's 110, because the sibling edit is not restored.
    QTest::newRow("calendar external links on sets its parent back")
        << QStringList{"feature:calendar.view=0", "feature:calendar.manage=1"} << "00"
        << QStringLiteral("1110101110011100000");
    // Off and on again gives the preset back, so switching the parent on has not switched on any
    // feature that was off before.
    QTest::newRow("a parent on sets no child")
        << QStringList{"feature:board.view=0", "feature:board.view=1"} << "00" << technician;
}

void TeamDialogsTest::switchRules()
{
    QFETCH(QStringList, taps);
    QFETCH(QString, rentals);
    QFETCH(QString, features);
    InviteCompanyMemberDialog *dialog = openInvite(QStringLiteral("owner"));
    QVERIFY(dialog);
    for (const QString &tap : taps) {
        // A tap such as "feature:chat.view=0" splits into the kind before the colon, the target up
        // to the equals sign, and the wanted state. The dot in a feature key is not a separator.
        const QString kind = tap.section(':', 0, 0);
        const QString target = tap.section(':', 1).section('=', 0, 0);
        const bool on = tap.endsWith(QLatin1String("=1"));
        QCheckBox *box = kind == QLatin1String("feature")
                             ? dialog->findChild<QCheckBox *>(QStringLiteral("feature_") + target)
                             : moduleSwitch(dialog, target, kind == QLatin1String("edit"));
        QVERIFY2(box, qPrintable(tap));
        // A click toggles, while a tap names the state wanted. Clicking only on a difference keeps
        // a tap from undoing a state that an earlier tap already brought about.
        if (box->isChecked() != on)
            box->click();
        QCOMPARE(box->isChecked(), on);
    }
    // Rentals are the sixth module, so five pairs of two digits come before them and their pair
    // starts at character 10.
    QCOMPARE(state(dialog).mid(10, 2), rentals);
    // The fetched column `features` hides the method of the same name, hence `this->`.
    QCOMPARE(this->features(dialog), features);
    // What would be sent matches what is shown.
    const MemberPermission sent = dialog->invitationPermission();
    // `QString::number` takes a bool as an int, so the two flags become a pair such as "11" that
    // compares directly with the column.
    QCOMPARE(QString::number(sent.canViewRentalContracts()) + QString::number(sent.canEditRentalContracts()), rentals);
    // Position i of the expected string belongs to entry i of the catalogue, the same order
    // `features` writes.
    for (int i = 0; i < MemberFeature::all().size(); ++i)
        QCOMPARE(sent.featurePermissions().value(MemberFeature::all().at(i).key()), features.at(i) == '1');
}

// The sub-right rows show only with both intervention switches on; hidden, they keep their
// values on screen but are sent as off.
void TeamDialogsTest::interventionSubRights()
{
    InviteCompanyMemberDialog *dialog = openInvite(QStringLiteral("owner"));
    QVERIFY(dialog);
    // The office preset has both intervention switches and both sub-rights on, so the rows are
    // visible from the start. The technician preset would show them with both sub-rights off.
    QVERIFY(pickRole(dialog, QStringLiteral("office")));
    auto *validate = dialog->findChild<QCheckBox *>(QStringLiteral("validateSwitch"));
    auto *costs = dialog->findChild<QCheckBox *>(QStringLiteral("costsSwitch"));
    QVERIFY(validate->isVisible() && costs->isVisible());
    costs->click(); // off: validate on, costs off
    // Costs is still visible here, so this is the user's own choice being sent, not the masking of
    // hidden rows tested below.
    QCOMPARE(dialog->invitationPermission().canEditInterventionCosts(), false);

    moduleSwitch(dialog, "interventions", true)->click(); // "Modifica" off
    QVERIFY(!validate->isVisible() && !costs->isVisible());
    // The switch keeps its value while hidden; only the permission built from the dialog turns it
    // off. Code that needs the effective right must use `invitationPermission`, not the switch.
    QVERIFY(validate->isChecked());
    QCOMPARE(dialog->invitationPermission().canValidateInterventions(), false);

    moduleSwitch(dialog, "interventions", true)->click(); // back on
    QVERIFY(validate->isVisible());
    // The two values return exactly as the user left them, validation on and costs off. A reload
    // of the office preset would have shown both on.
    QVERIFY(validate->isChecked() && !costs->isChecked());
    QCOMPARE(dialog->invitationPermission().canValidateInterventions(), true);

    moduleSwitch(dialog, "interventions", false)->click(); // "Vedi" off clears "Modifica" as well
    QVERIFY(!validate->isVisible());
    QVERIFY(!moduleSwitch(dialog, "interventions", true)->isChecked());
    // Switching view on leaves edit off, so the pair is 10 and the condition for showing the rows,
    // both switches on, is not met.
    moduleSwitch(dialog, "interventions", false)->click(); // view alone brings nothing back
    QVERIFY(!validate->isVisible());
    QCOMPARE(dialog->invitationPermission().canValidateInterventions(), false);
}

// Only an owner may hand out the administrator role. The third row uses the role "office" for a
// caller who is neither owner nor administrator, and expects the same list as for an
// administrator.
void TeamDialogsTest::roleChoices_data()
{
    QTest::addColumn<QString>("callerRole");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("owner") << "owner" << QStringList{"Amministratore", "Tecnico", "Amministrazione"};
    QTest::newRow("admin") << "admin" << QStringList{"Tecnico", "Amministrazione"};
    QTest::newRow("user manager") << "office" << QStringList{"Tecnico", "Amministrazione"};
}

void TeamDialogsTest::roleChoices()
{
    QFETCH(QString, callerRole);
    QFETCH(QStringList, entries);
    InviteCompanyMemberDialog *dialog = openInvite(callerRole);
    QVERIFY(dialog);
    auto *box = dialog->findChild<QComboBox *>(QStringLiteral("role"));
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    // Compares the whole list, so an entry that is added, missing or moved fails the row.
    QCOMPARE(shown, entries);
    // Technician is the default even for an owner, where it is the second entry and not the first.
    QCOMPARE(box->currentText(), QStringLiteral("Tecnico"));
    QCOMPARE(dialog->role(), QStringLiteral("technician"));
    // `focusWidget` gives the child that was last given focus inside the dialog. Unlike a check of
    // `hasFocus`, it does not need the window to be the active one.
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("firstName")), dialog->focusWidget());
}

// Module flags as view/edit pairs of Clienti, Impianti, Sopralluoghi, Commesse, Attività, Noleggi,
// Documenti, Interventi; then validation and costs; vault; user management. Features in catalogue order.
void TeamDialogsTest::rolePresets_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("modules");
    QTest::addColumn<QString>("features");
    // The two groups after the modules set this role apart from office, whose module digits are
    // also all 1: the vault is "admin" instead of "none", and user management is on.
    QTest::newRow("admin") << "admin"
                           << "1111111111111111 11 admin manage"
                           << "1111111111111111111";
    QTest::newRow("technician") << "technician"
                                << "1010000011001011 00 none"
                                << "1110110110011100000";
    // Compared with the technician, the feature string differs in the fifteenth digit alone, while
    // the modules go from a few pairs to all of them.
    QTest::newRow("office") << "office"
                            << "1111111111111111 11 none"
                            << "1110110110011110000";
}

// Presets apply at opening and on every pick, the role already chosen included, and discard
// whatever the user changed before.
void TeamDialogsTest::rolePresets()
{
    QFETCH(QString, role);
    QFETCH(QString, modules);
    QFETCH(QString, features);
    InviteCompanyMemberDialog *dialog = openInvite(QStringLiteral("owner"));
    QVERIFY(dialog);
    auto *box = dialog->findChild<QComboBox *>(QStringLiteral("role"));
    // The dialog opens with the technician preset, so the technician row checks a pick that does
    // not change the role.
    QCOMPARE(state(dialog), QStringLiteral("1010000011001011 00 none"));
    // In Qt, `setCurrentIndex` does not emit `activated`, which stands for a choice made by the
    // user. The test emits it by hand, and for the technician row it is the only signal, as the
    // index stays the same.
    box->setCurrentIndex(box->findData(role));
    emit box->activated(box->currentIndex());
    QTRY_VERIFY(!dialog->isLoadingPresets());
    QCOMPARE(dialog->role(), role);
    QCOMPARE(state(dialog), modules);
    QCOMPARE(this->features(dialog), features);

    // For the office role this takes systems from 11 to 10, and the next line takes rentals from
    // 11 to 00, so the later comparison has something to restore.
    moduleSwitch(dialog, "systems", true)->click();
    moduleSwitch(dialog, "rental_contracts", false)->click();
    dialog->findChild<QCheckBox *>(QStringLiteral("feature_tickets.view"))->click();
    dialog->findChild<QCheckBox *>(QStringLiteral("feature_import"))->click();
    // Makes sure the clicks changed something. Without this check, the comparison after the second
    // pick could pass although nothing had been reset.
    QVERIFY(state(dialog) != modules || this->features(dialog) != features);

    // Picks the same index again. The presets must be loaded on `activated`; a dialog that
    // listened for index changes would keep the user's edits here.
    emit box->activated(box->currentIndex());
    QTRY_VERIFY(!dialog->isLoadingPresets());
    QCOMPARE(state(dialog), modules);
    QCOMPARE(this->features(dialog), features);
}

// An administrator's fixed rights: customers, documents and interventions ignore taps while
// looking enabled; sub-rights, vault and user management are disabled; the rest stays free.
void TeamDialogsTest::administratorLocks()
{
    InviteCompanyMemberDialog *dialog = openInvite(QStringLiteral("owner"));
    QVERIFY(dialog);
    QVERIFY(!dialog->findChild<Text *>(QStringLiteral("adminNote"))->isVisible());
    QVERIFY(pickRole(dialog, QStringLiteral("admin")));
    QVERIFY(dialog->findChild<Text *>(QStringLiteral("adminNote"))->isVisible());
    for (const QString column : {"customers", "documents", "interventions"}) {
        for (const bool edit : {false, true}) {
            QCheckBox *box = moduleSwitch(dialog, column, edit);
            // Both checks are needed: the switch is enabled, so the click does reach it, and yet
            // it must still be on afterwards.
            QVERIFY(box->isEnabled());
            box->click();
            QVERIFY2(box->isChecked(), qPrintable(column));
        }
    }
    for (const char *name : {"validateSwitch", "costsSwitch", "manageUsersSwitch"})
        QVERIFY(!dialog->findChild<QCheckBox *>(name)->isEnabled());
    QVERIFY(!dialog->findChild<QComboBox *>(QStringLiteral("vaultAccess"))->isEnabled());
    // Systems is not among the fixed modules. Turning view off clears edit too, which gives the 00
    // in the second pair of the string compared below.
    moduleSwitch(dialog, "systems", false)->click();
    QVERIFY(!moduleSwitch(dialog, "systems", false)->isChecked());
    dialog->findChild<QCheckBox *>(QStringLiteral("feature_audit.view"))->click();
    QVERIFY(!dialog->findChild<QCheckBox *>(QStringLiteral("feature_audit.view"))->isChecked());
    // The admin preset with only the systems pair changed: the clicks on customers, documents and
    // interventions left no trace.
    QCOMPARE(state(dialog), QStringLiteral("1100111111111111 11 admin manage"));
    saveShot(dialog, QStringLiteral("invite_company_member_dialog_admin"));

    // Back to a role without locks, everything is operative again.
    QVERIFY(pickRole(dialog, QStringLiteral("office")));
    QVERIFY(!dialog->findChild<Text *>(QStringLiteral("adminNote"))->isVisible());
    QVERIFY(dialog->findChild<QComboBox *>(QStringLiteral("vaultAccess"))->isEnabled());
    // The same tap that was ignored under the administrator role now works, and the usual rule
    // applies again: view off takes edit with it.
    moduleSwitch(dialog, "customers", false)->click();
    QVERIFY(!moduleSwitch(dialog, "customers", true)->isChecked());
}

void TeamDialogsTest::inviteValidation_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("message");
    const QString names = QStringLiteral("Inserisci nome e cognome.");
    const QString address = QStringLiteral("Inserisci un indirizzo email valido.");
    // Three blanks are not an empty string, so this row passes only if the names are trimmed
    // before they are checked.
    QTest::newRow("first name of blanks") << "   "
                                          << "Neri"
                                          << "ada@example.it" << names;
    QTest::newRow("no last name") << "Ada"
                                  << ""
                                  << "ada@example.it" << names;
    // The last name and the address are both invalid. The expected message is the one about names,
    // which fixes the order of the checks.
    QTest::newRow("names checked first") << "Ada"
                                         << " "
                                         << "nonvalida" << names;
    // An at sign alone is not enough: the part after it must contain a dot.
    QTest::newRow("no dot after the at") << "Ada"
                                         << "Neri"
                                         << "ada@example" << address;
    QTest::newRow("blank inside") << "Ada"
                                  << "Neri"
                                  << "ada neri@example.it" << address;
    QTest::newRow("no at") << "Ada"
                           << "Neri"
                           << "ada.example.it" << address;
    // The address here is two blanks, which must count as no address at all.
    QTest::newRow("empty") << "Ada"
                           << "Neri"
                           << "  " << address;
}

void TeamDialogsTest::inviteValidation()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, email);
    QFETCH(QString, message);
    // Every row is refused before anything is sent: one company serves them all.
    const TestCompany &company = m_rowsCompany.forThisFunction(*m_backend);
    signIn(company.owner);
    openWindow();
    // Built directly and not through `open`, because the test only looks at the message and the
    // dialog and needs no result.
    auto *dialog = new InviteCompanyMemberDialog(Company(company.id, company.name, "owner"), m_window.get());
    dialog->show();
    // Waits until the presets are in, so that the click below meets the validation and not a
    // dialog that is still loading.
    QTRY_VERIFY(!dialog->isLoadingPresets());
    dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->setText(first);
    dialog->findChild<QLineEdit *>(QStringLiteral("lastName"))->setText(last);
    dialog->findChild<QLineEdit *>(QStringLiteral("email"))->setText(email);
    dialog->findChild<QPushButton *>(QStringLiteral("action"))->click();
    QTRY_COMPARE(snack(), message);
    QVERIFY(!dialog->isSending());
    QVERIFY(dialog->isVisible());
    // The company is shared, so this counts invitations over all rows run so far. A row that
    // wrongly sends one fails here and makes the rows after it fail as well.
    QCOMPARE(
        m_backend->sql(QStringLiteral("select 1 from company_invitations where company_id = $1::uuid"), {company.id})
            .size(),
        0);
}

// An invitation through the dialog: the e-mail trimmed and in lower case, the whole permission
// object of 21 keys as shown, a hidden sub-right sent as off, and the result text back to the opener.
void TeamDialogsTest::inviteSent()
{
    const TestCompany company = m_backend->createCompany();
    signIn(company.owner);
    openWindow();
    // The task is kept while the test works with the dialog and is awaited at the end. It
    // completes when the dialog closes, so awaiting it here would block before anything could be
    // clicked.
    QCoro::Task<QString> opened =
        InviteCompanyMemberDialog::open(Company(company.id, company.name, "owner"), m_window.get());
    auto *dialog = shownDialog<InviteCompanyMemberDialog>();
    QTRY_VERIFY(!dialog->isLoadingPresets());
    QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("email"))->isVisible());
    QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("email"))->text().isEmpty());
    saveShot(dialog, QStringLiteral("invite_company_member_dialog"));

    const QString email = TestBackend::uniqueEmail(QStringLiteral("invitata"));
    dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->setText(QStringLiteral(" Ada "));
    dialog->findChild<QLineEdit *>(QStringLiteral("lastName"))->setText(QStringLiteral("Neri"));
    // The address is padded and put in upper case, and the stored one is later compared with the
    // original. This relies on `uniqueEmail` giving an address in lower case.
    dialog->findChild<QLineEdit *>(QStringLiteral("email"))
        ->setText(QStringLiteral("  ") + email.toUpper() + QStringLiteral(" "));
    // Picked after the text fields are filled in. The preset replaces the rights only, as the
    // stored first name and address checked below show.
    QVERIFY(pickRole(dialog, QStringLiteral("office")));
    moduleSwitch(dialog, "interventions", true)->click(); // hides validation and costs, both on
    moduleSwitch(dialog, "rental_contracts", false)->click();
    // Takes chat.send down with it, which the last line of the test looks for in the stored
    // object.
    dialog->findChild<QCheckBox *>(QStringLiteral("feature_chat.view"))->click();
    auto *vault = dialog->findChild<QComboBox *>(QStringLiteral("vaultAccess"));
    vault->setCurrentIndex(vault->findData(QStringLiteral("view")));
    // Read before sending, because the dialog closes on success and must not be used after its
    // task has finished.
    const MemberPermission expected = dialog->invitationPermission();
    QCOMPARE(expected.canValidateInterventions(), false);
    QCOMPARE(expected.vaultAccess(), QStringLiteral("view"));

    auto *send = dialog->findChild<QPushButton *>(QStringLiteral("action"));
    send->click();
    // The request runs asynchronously, so this state is short-lived. It has to be checked before
    // the test awaits the result.
    QTRY_VERIFY(dialog->isSending());
    QVERIFY(!send->isEnabled());
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("cancel"))->isEnabled());
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("actionLabel"))->text(), QStringLiteral("Invio..."));
    saveShot(dialog, QStringLiteral("invite_company_member_dialog_sending"));

    QCOMPARE(awaitTask(std::move(opened)), QStringLiteral("Invito inviato correttamente."));
    // On success the text goes to the opener as the result, and the dialog shows no message
    // itself, so the opener is the one to display it.
    QCOMPARE(snack(), QString());

    // The permissions are cast to text and parsed again by the test, so they are compared as JSON
    // values and not as formatted strings.
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral(
            "select email, first_name, last_name, role, permissions::text as permissions from company_invitations"
            " where company_id = $1::uuid and status = 'pending'"),
        {company.id});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("email").toString(), email);
    QCOMPARE(rows[0].value("first_name").toString(), QStringLiteral("Ada"));
    QCOMPARE(rows[0].value("role").toString(), QStringLiteral("office"));
    const QJsonObject body = CompanyInvitationService::permissionsBody(expected);
    // Two flags for each of 8 modules make 16, validation and costs make 18, and the vault, user
    // management and the feature object bring it to 21.
    QCOMPARE(body.size(), 21);
    QCOMPARE(body.value("feature_permissions").toObject().size(), 19);
    const QJsonObject stored = parseObject(rows[0].value("permissions").toString());
    // Each key sent must be stored with the same value. Extra keys in the stored object would not
    // fail this.
    for (auto it = body.begin(); it != body.end(); ++it)
        QVERIFY2(stored.value(it.key()) == it.value(), qPrintable(it.key()));
    // The default of true makes a missing key fail as well: the right has to be stored explicitly
    // as off.
    QCOMPARE(stored.value("can_validate_interventions").toBool(true), false);
    QCOMPARE(stored.value("feature_permissions").toObject().value("chat.send").toBool(true), false);
}

// A refusal shows "Errore invito utente: " with the error's text and keeps what was entered;
// the dialog can send again.
void TeamDialogsTest::inviteRefused()
{
    const TestCompany company = m_backend->createCompany();
    // This caller may not invite, and the dialog does not stop them. The refusal checked here is
    // the backend's.
    signIn(company.technician);
    openWindow();
    QCoro::Task<QString> opened =
        InviteCompanyMemberDialog::open(Company(company.id, company.name, "technician"), m_window.get());
    auto *dialog = shownDialog<InviteCompanyMemberDialog>();
    QTRY_VERIFY(!dialog->isLoadingPresets());
    dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->setText(QStringLiteral("Ada"));
    dialog->findChild<QLineEdit *>(QStringLiteral("lastName"))->setText(QStringLiteral("Neri"));
    dialog->findChild<QLineEdit *>(QStringLiteral("email"))->setText(QStringLiteral("ada@example.it"));
    // Turns on view as well, as rentals do in `switchRules`. The changed switch is checked after
    // the refusal to show that the rights survive it along with the text.
    moduleSwitch(dialog, "work_orders", true)->click();
    dialog->findChild<QPushButton *>(QStringLiteral("action"))->click();
    QTRY_COMPARE(snack(),
                 QStringLiteral(
                     "Errore invito utente: Exception: Solo il proprietario o un amministratore può invitare utenti."));
    // The message can show before the sending state is over, so the end of sending is waited for
    // separately before the buttons are checked.
    QTRY_VERIFY(!dialog->isSending());
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("action"))->isEnabled());
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("actionLabel"))->text(), QStringLiteral("Invia invito"));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("email"))->text(), QStringLiteral("ada@example.it"));
    QVERIFY(moduleSwitch(dialog, "work_orders", true)->isChecked());
    QCOMPARE(
        m_backend->sql(QStringLiteral("select 1 from company_invitations where company_id = $1::uuid"), {company.id})
            .size(),
        0);

    dialog->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    // Cancelling gives an empty string, which is how an opener tells it from an invitation sent,
    // where the result is a text.
    QCOMPARE(awaitTask(std::move(opened)), QString());
}

// Dismissed while the request runs: no result reaches the opener and no message shows.
void TeamDialogsTest::inviteDismissedWhileSending()
{
    const TestCompany company = m_backend->createCompany();
    signIn(company.owner);
    openWindow();
    QCoro::Task<QString> opened =
        InviteCompanyMemberDialog::open(Company(company.id, company.name, "owner"), m_window.get());
    auto *dialog = shownDialog<InviteCompanyMemberDialog>();
    QTRY_VERIFY(!dialog->isLoadingPresets());
    dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->setText(QStringLiteral("Ada"));
    dialog->findChild<QLineEdit *>(QStringLiteral("lastName"))->setText(QStringLiteral("Neri"));
    dialog->findChild<QLineEdit *>(QStringLiteral("email"))->setText(TestBackend::uniqueEmail());
    dialog->findChild<QPushButton *>(QStringLiteral("action"))->click();
    // The request must be under way before the dialog is dismissed. Rejecting any earlier would
    // test an ordinary cancel.
    QTRY_VERIFY(dialog->isSending());
    // The cancel button is disabled while sending, so the test dismisses the dialog through
    // `reject`.
    dialog->reject();
    QCOMPARE(awaitTask(std::move(opened)), QString());
    // The invitation itself still completes on the backend; only its outcome is dropped.
    QTRY_COMPARE(
        m_backend->sql(QStringLiteral("select 1 from company_invitations where company_id = $1::uuid"), {company.id})
            .size(),
        1);
    // Waiting for the audit entry as well makes the check for messages below run after the backend
    // has done its work, when a late message would have had its chance.
    QTRY_COMPARE(m_backend
                     ->sql(QStringLiteral(
                               "select 1 from audit_events where company_id = $1::uuid and event_type = 'user.invite'"),
                           {company.id})
                     .size(),
                 1);
    QCOMPARE(snack(), QString());
}

// The rights start from the stored row through `allows`: a feature whose parent is refused starts off.
void TeamDialogsTest::permissionDialogOpensFromStoredRow()
{
    const TestCompany company = m_backend->createCompany();
    // The stored object contradicts itself on purpose: chat.send is on under a chat.view that is
    // off. It also lacks most features and holds the unknown key "other".
    m_backend->sql(
        QStringLiteral("update company_member_permissions set feature_permissions = "
                       "'{\"chat.send\": true, \"chat.view\": false, \"statistics.view\": false, \"other\": true}'"
                       " where company_id = $1::uuid and user_id = $2::uuid"),
        {company.id, company.technician.user.id});
    // A role outside the known three is shown as it is in the title, where "technician" becomes
    // "Tecnico". A null first name must open as an empty field.
    m_backend->sql(QStringLiteral("update company_members set role = 'installer', first_name = null"
                                  " where company_id = $1::uuid and user_id = $2::uuid"),
                   {company.id, company.technician.user.id});
    openWindow();
    // Nobody is signed in to the shared client here: the member is read through the owner's
    // client, and opening the dialog takes its values from that object.
    auto *dialog = new MemberPermissionDialog(memberOf(company, company.technician.user.id), m_window.get());
    dialog->show();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Permessi • installer"));
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Permessi • installer"));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->text(), QString());
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("lastName"))->text(), QStringLiteral("technician"));
    // Differs from the technician preset in three digits: both chat digits, although chat.send is
    // stored as true, and the eighth, for statistics.view. Features missing from the stored object
    // still come out as in the preset.
    QCOMPARE(features(dialog), QStringLiteral("0010110010011100000"));
    QCOMPARE(state(dialog), QStringLiteral("1010000011001011 00 none"));
    // No administrator locks here, and the dialog's own subtitles.
    QVERIFY(dialog->findChild<QComboBox *>(QStringLiteral("vaultAccess"))->isEnabled());
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("manageUsersSwitchSubtitle"))->text(),
             QStringLiteral("Può modificare i permessi degli altri membri."));
}

// A save writes the names, then the whole row: 18 flags, vault, user management and all 19
// features; hidden sub-rights are stored as off. The opener gets true.
void TeamDialogsTest::permissionDialogSaves()
{
    const TestCompany company = m_backend->createCompany();
    // Turned on by SQL because the technician preset has it off. With both intervention switches
    // on, the row is visible, and the save below can show that hiding it stores it as off.
    m_backend->sql(QStringLiteral("update company_member_permissions set can_validate_interventions = true,"
                                  " feature_permissions = '{\"chat.send\": true, \"chat.view\": false}'"
                                  " where company_id = $1::uuid and user_id = $2::uuid"),
                   {company.id, company.technician.user.id});
    signIn(company.admin);
    openWindow();
    QCoro::Task<bool> opened =
        MemberPermissionDialog::open(memberOf(company, company.technician.user.id), m_window.get());
    auto *dialog = shownDialog<MemberPermissionDialog>();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Permessi • Tecnico"));
    QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("validateSwitch"))->isVisible());
    saveShot(dialog, QStringLiteral("member_permission_dialog"));
    auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("dialogScroll"));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    // Scrolled to the end, the picture shows the last option.
    QList<QCheckBox *> options = scroll->widget()->findChildren<QCheckBox *>();
    // Options in hidden rows have positions too. Left in the list, one of them could be taken for
    // the lowest, and its empty visible region would fail the check.
    options.removeIf([](const QCheckBox *option) { return !option->isVisible(); });
    QVERIFY(!options.isEmpty());
    // The switches sit in nested widgets, so their own y values do not compare. Mapping to the
    // scroll area's content gives them one common origin.
    const QCheckBox *lowest = *std::max_element(options.begin(), options.end(), [scroll](QCheckBox *a, QCheckBox *b) {
        return a->mapTo(scroll->widget(), QPoint()).y() < b->mapTo(scroll->widget(), QPoint()).y();
    });
    // The region is empty when the widget is clipped by the viewport, so this proves that the last
    // option has really been scrolled into view.
    QVERIFY(!lowest->visibleRegion().isEmpty());
    saveShot(dialog, QStringLiteral("member_permission_dialog_end"));

    dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->setText(QStringLiteral("  Marco "));
    moduleSwitch(dialog, "interventions", true)->click(); // validation hidden while on
    // Site surveys start at 00, so this one click must store both the view and the edit flag as
    // on.
    moduleSwitch(dialog, "site_surveys", true)->click();
    dialog->findChild<QCheckBox *>(QStringLiteral("feature_calendar.manage"))->click();
    auto *vault = dialog->findChild<QComboBox *>(QStringLiteral("vaultAccess"));
    vault->setCurrentIndex(vault->findData(QStringLiteral("edit")));
    dialog->findChild<QPushButton *>(QStringLiteral("action"))->click();
    // Checked before the task is awaited, since the dialog closes after a successful save and
    // cannot be read any more.
    QTRY_VERIFY(dialog->isSaving());
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("actionLabel"))->text(), QStringLiteral("Salvataggio..."));
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("cancel"))->isEnabled());
    QCOMPARE(awaitTask(std::move(opened)), true);

    // Joins both tables a save writes to, the names and the rights. The timestamp is taken out of
    // the row so that the column count below covers the rest.
    const QList<QJsonObject> rows =
        m_backend->sql(QStringLiteral("select to_jsonb(p) - 'updated_at' as permission, m.first_name, m.last_name from "
                                      "company_member_permissions p"
                                      " join company_members m using (company_id, user_id) where p.company_id = "
                                      "$1::uuid and p.user_id = $2::uuid"),
                       {company.id, company.technician.user.id});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value("first_name").toString(), QStringLiteral("Marco"));
    QCOMPARE(rows[0].value("last_name").toString(), QStringLiteral("technician"));
    const QJsonObject stored = rows[0].value("permission").toObject();
    // The 21 values a permission holds, plus company_id and user_id. A new column in the table
    // changes this number.
    QCOMPARE(stored.size(), 23);
    QCOMPARE(stored.value("can_view_site_surveys").toBool(), true);
    QCOMPARE(stored.value("can_edit_site_surveys").toBool(), true);
    QCOMPARE(stored.value("can_edit_interventions").toBool(), false);
    QCOMPARE(stored.value("can_validate_interventions").toBool(true), false);
    QCOMPARE(stored.value("vault_access").toString(), QStringLiteral("edit"));
    const QJsonObject storedFeatures = stored.value("feature_permissions").toObject();
    QCOMPARE(storedFeatures.size(), 19);
    // Read with a default of true, so a feature that was not stored fails the check instead of
    // passing as off.
    QCOMPARE(storedFeatures.value("chat.view").toBool(true), false);
    QCOMPARE(storedFeatures.value("chat.send").toBool(true), false);
    QCOMPARE(storedFeatures.value("calendar.manage").toBool(), true);
    // Shown on at opening, derived from the interventions flags then, and stored as shown.
    QCOMPARE(storedFeatures.value("calendar.edit").toBool(), true);

    const QList<QJsonObject> audit = m_backend->sql(
        QStringLiteral("select entity_id, metadata::text as metadata from audit_events where company_id = $1::uuid"
                       " and event_type = 'user.permissions_update'"),
        {company.id});
    // One save leaves one entry for the rights, and its subject is the member edited, not the
    // administrator who saved.
    QCOMPARE(audit.size(), 1);
    QCOMPARE(audit[0].value("entity_id").toString(), company.technician.user.id);
    QCOMPARE(parseObject(audit[0].value("metadata").toString()).value("vault_access").toString(),
             QStringLiteral("edit"));
}

void TeamDialogsTest::permissionDialogCancelStoresNothing()
{
    const TestCompany company = m_backend->createCompany();
    signIn(company.admin);
    openWindow();
    // The complete row as text, timestamp included, so even a write that stored the same rights
    // under a new time would show.
    const QString before = m_backend
                               ->sql(QStringLiteral("select to_jsonb(p)::text as row from company_member_permissions p"
                                                    " where company_id = $1::uuid and user_id = $2::uuid"),
                                     {company.id, company.technician.user.id})[0]
                               .value("row")
                               .toString();
    QCoro::Task<bool> opened =
        MemberPermissionDialog::open(memberOf(company, company.technician.user.id), m_window.get());
    auto *dialog = shownDialog<MemberPermissionDialog>();
    // Rights and name are both edited before cancelling, because a save would write them
    // separately and neither may reach the database.
    moduleSwitch(dialog, "customers", true)->click();
    dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->setText(QStringLiteral("Altro"));
    dialog->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    QCOMPARE(awaitTask(std::move(opened)), false);
    QCOMPARE(m_backend
                 ->sql(QStringLiteral("select to_jsonb(p)::text as row from company_member_permissions p"
                                      " where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, company.technician.user.id})[0]
                 .value("row")
                 .toString(),
             before);
    QCOMPARE(m_backend
                 ->sql(QStringLiteral("select first_name from company_members where user_id = $1::uuid"),
                       {company.technician.user.id})[0]
                 .value("first_name")
                 .toString(),
             QStringLiteral("Test"));
}

// A member who may not edit others: the backend refuses, the dialog says so and stays open as edited.
void TeamDialogsTest::permissionDialogRefused()
{
    const TestCompany company = m_backend->createCompany();
    signIn(company.technician);
    openWindow();
    // The target is read through the owner's client, so the dialog opens even though the signed-in
    // technician may not change this member.
    QCoro::Task<bool> opened = MemberPermissionDialog::open(memberOf(company, company.admin.user.id), m_window.get());
    auto *dialog = shownDialog<MemberPermissionDialog>();
    dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->setText(QStringLiteral("Capo"));
    moduleSwitch(dialog, "customers", false)->click();
    dialog->findChild<QPushButton *>(QStringLiteral("action"))->click();
    // Only the start is compared: the dialog's own prefix, the general text for a server refusal,
    // and the first words of the server's reason.
    QTRY_VERIFY(snack().startsWith(
        QStringLiteral("Errore salvataggio permessi: Il server ha rifiutato la richiesta: Solo il proprietario")));
    QTRY_VERIFY(!dialog->isSaving());
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("action"))->isEnabled());
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->text(), QStringLiteral("Capo"));
    QVERIFY(!moduleSwitch(dialog, "customers", false)->isChecked());
    // The save begins with the names and goes on to the rights, so a refusal must leave both
    // tables as they were. That is why the query joins them.
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral(
            "select m.first_name, p.can_view_customers from company_members m join company_member_permissions p"
            " using (company_id, user_id) where m.company_id = $1::uuid and m.user_id = $2::uuid"),
        {company.id, company.admin.user.id});
    QCOMPARE(rows[0].value("first_name").toString(), QStringLiteral("Test"));
    QCOMPARE(rows[0].value("can_view_customers").toBool(), true);
    QCOMPARE(m_backend
                 ->sql(QStringLiteral("select 1 from audit_events where company_id = $1::uuid and event_type = "
                                      "'user.permissions_update'"),
                       {company.id})
                 .size(),
             0);
    // Leaves through `reject` where the cancel test uses the button. Both must end the task with
    // false.
    dialog->reject();
    QCOMPARE(awaitTask(std::move(opened)), false);
}

void TeamDialogsTest::profileDialogSaves_data()
{
    QTest::addColumn<bool>("change");
    QTest::newRow("names and flag changed") << true;
    // With nothing edited the dialog must still save and return true, and the test expects the
    // same single audit entry.
    QTest::newRow("nothing changed") << false;
}

// Both procedures run on every save, and the flag's audit entry is written each time.
void TeamDialogsTest::profileDialogSaves()
{
    QFETCH(bool, change);
    const TestCompany company = m_backend->createCompany();
    // Null names must open as empty fields. In the unchanged row they are also saved that way,
    // without placeholder text getting into the database.
    m_backend->sql(QStringLiteral("update company_members set first_name = null, last_name = null"
                                  " where company_id = $1::uuid and user_id = $2::uuid"),
                   {company.id, company.owner.user.id});
    signIn(company.admin);
    openWindow();
    QCoro::Task<bool> opened = AdminMemberProfileDialog::open(memberOf(company, company.owner.user.id), m_window.get());
    auto *dialog = shownDialog<AdminMemberProfileDialog>();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Profilo Amministratore principale"));
    auto *first = dialog->findChild<QLineEdit *>(QStringLiteral("firstName"));
    auto *last = dialog->findChild<QLineEdit *>(QStringLiteral("lastName"));
    auto *technician = dialog->findChild<QCheckBox *>(QStringLiteral("technicianSwitch"));
    QCOMPARE(first->text(), QString());
    QCOMPARE(last->text(), QString());
    QVERIFY(!technician->isChecked());
    // Both names carry a blank at one end, " Giulia" and "Rossi ", so the stored values also show
    // that they are trimmed.
    if (change) {
        saveShot(dialog, QStringLiteral("admin_member_profile_dialog"));
        first->setText(QStringLiteral(" Giulia"));
        last->setText(QStringLiteral("Rossi "));
        technician->click();
    }
    dialog->findChild<QPushButton *>(QStringLiteral("action"))->click();
    QTRY_VERIFY(dialog->isSaving());
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("actionLabel"))->text(), QStringLiteral("Salvataggio..."));
    QCOMPARE(awaitTask(std::move(opened)), true);

    const QJsonObject row =
        m_backend->sql(QStringLiteral("select first_name, last_name, is_technician from company_members"
                                      " where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, company.owner.user.id})[0];
    // A JSON null reads as an empty string here, so the unchanged row accepts both null and empty
    // text in the database.
    QCOMPARE(row.value("first_name").toString(), change ? QStringLiteral("Giulia") : QString());
    QCOMPARE(row.value("last_name").toString(), change ? QStringLiteral("Rossi") : QString());
    QCOMPARE(row.value("is_technician").toBool(), change);
    const QList<QJsonObject> audit = m_backend->sql(
        QStringLiteral("select entity_id, metadata::text as metadata from audit_events where company_id = $1::uuid"
                       " and event_type = 'user.technician_flag_update'"),
        {company.id});
    QCOMPARE(audit.size(), 1);
    QCOMPARE(audit[0].value("entity_id").toString(), company.owner.user.id);
    // The default is the opposite of the expected value, so a missing key fails in both rows.
    QCOMPARE(parseObject(audit[0].value("metadata").toString()).value("is_technician").toBool(!change), change);
}

// Refused for a caller who is not an administrator: the message and the entries stay; "Annulla" gives false.
void TeamDialogsTest::profileDialogRefused()
{
    const TestCompany company = m_backend->createCompany();
    signIn(company.technician);
    openWindow();
    QCoro::Task<bool> opened = AdminMemberProfileDialog::open(memberOf(company, company.owner.user.id), m_window.get());
    auto *dialog = shownDialog<AdminMemberProfileDialog>();
    dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->setText(QStringLiteral("Nuovo"));
    dialog->findChild<QCheckBox *>(QStringLiteral("technicianSwitch"))->click();
    dialog->findChild<QPushButton *>(QStringLiteral("action"))->click();
    // The button click only starts the save. The refusal comes back later, so the message is
    // waited for.
    QTRY_VERIFY(snack().startsWith(
        QStringLiteral("Errore salvataggio profilo: Il server ha rifiutato la richiesta: Solo il proprietario")));
    QTRY_VERIFY(!dialog->isSaving());
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("firstName"))->text(), QStringLiteral("Nuovo"));
    QVERIFY(dialog->findChild<QCheckBox *>(QStringLiteral("technicianSwitch"))->isChecked());
    dialog->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    QCOMPARE(awaitTask(std::move(opened)), false);
    // The save consists of two procedures, one for the names and one for the flag. Reading both
    // columns shows that neither got through.
    const QJsonObject row = m_backend->sql(QStringLiteral("select first_name, is_technician from company_members"
                                                          " where company_id = $1::uuid and user_id = $2::uuid"),
                                           {company.id, company.owner.user.id})[0];
    QCOMPARE(row.value("first_name").toString(), QStringLiteral("Test"));
    QCOMPARE(row.value("is_technician").toBool(), false);
}

// What the team page and its dialogs never offer, the backend refuses as well: an owner's rights,
// writes by members who do not manage users, and changes to removed members.
void TeamDialogsTest::backendRefusesHiddenWrites_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("write"); // permission, profile, technician
    QTest::addColumn<bool>("allowed");
    // The allowed rows matter as much as the refused ones: they show that the write itself works,
    // so a refusal is due to the caller or the target.
    QTest::newRow("admin edits a technician's rights") << "admin"
                                                       << "technician"
                                                       << "permission" << true;
    QTest::newRow("admin edits the owner's rights") << "admin"
                                                    << "owner"
                                                    << "permission" << false;
    QTest::newRow("user manager edits the owner's rights") << "manager"
                                                           << "owner"
                                                           << "permission" << false;
    // The manager and the technician are the same member, `company.technician`, with and without
    // the right to manage users. This row and the next therefore differ in that one flag.
    QTest::newRow("user manager edits own rights") << "manager"
                                                   << "technician"
                                                   << "permission" << true;
    QTest::newRow("technician edits own rights") << "technician"
                                                 << "technician"
                                                 << "permission" << false;
    QTest::newRow("admin edits a removed member's rights") << "admin"
                                                           << "removed"
                                                           << "permission" << false;
    QTest::newRow("admin renames a removed member") << "admin"
                                                    << "removed"
                                                    << "profile" << false;
    QTest::newRow("admin flags a removed member") << "admin"
                                                  << "removed"
                                                  << "technician" << false;
    // The owner's name may be changed by an administrator while the owner's rights may not, so the
    // two writes follow different rules.
    QTest::newRow("admin renames the owner") << "admin"
                                             << "owner"
                                             << "profile" << true;
    QTest::newRow("technician renames the owner") << "technician"
                                                  << "owner"
                                                  << "profile" << false;
    QTest::newRow("technician flags self") << "technician"
                                           << "technician"
                                           << "technician" << false;
}

void TeamDialogsTest::backendRefusesHiddenWrites()
{
    QFETCH(QString, caller);
    QFETCH(QString, target);
    QFETCH(QString, write);
    QFETCH(bool, allowed);
    const TestCompany company = m_backend->createCompany();
    // A member with the stored right to manage users but neither owner nor administrator.
    m_backend->sql(QStringLiteral("update company_member_permissions set can_manage_users = true"
                                  " where company_id = $1::uuid and user_id = $2::uuid"),
                   {company.id, company.technician.user.id});
    // Callers "manager" and "technician" both map to the technician; the update below then takes
    // the right away again for the plain technician.
    const TestMember &who = caller == QLatin1String("admin") ? company.admin : company.technician;
    if (caller == QLatin1String("technician"))
        m_backend->sql(QStringLiteral("update company_member_permissions set can_manage_users = false"
                                      " where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, company.technician.user.id});
    QString userId = target == QLatin1String("owner") ? company.owner.user.id : company.technician.user.id;
    // The rows with a removed target all have the administrator as caller, so deactivating this
    // member does not affect the caller.
    if (target == QLatin1String("removed")) {
        userId = company.technician.user.id;
        m_backend->sql(
            QStringLiteral(
                "update company_members set active = false where company_id = $1::uuid and user_id = $2::uuid"),
            {company.id, userId});
    }
    // Starts from the technician preset and changes two values. The preset has the vault at "none"
    // and rentals off, so an accepted save must alter the stored row.
    MemberPermission permission = rolePermission(company.id, QStringLiteral("technician"), userId);
    MemberPermission::Fields fields = permission.fields();
    fields.vaultAccess = QStringLiteral("admin");
    fields.canViewRentalContracts = true;
    // Rights, first name and technician flag joined into one string, so a single comparison covers
    // the three kinds of write. The timestamp is left out because it says nothing about the
    // content. It must be read after the setup above and before the write. In SQL a null part
    // would make the whole string null, so the first name has to be set.
    const QString before =
        m_backend
            ->sql(QStringLiteral("select (to_jsonb(p) - 'updated_at')::text || m.first_name || m.is_technician as row"
                                 " from company_member_permissions p join company_members m using (company_id, user_id)"
                                 " where p.company_id = $1::uuid and p.user_id = $2::uuid"),
                  {company.id, userId})
            .value(0)
            .value("row")
            .toString();

    // Works with the caller's own client, so the backend sees that member's session. No dialog is
    // involved that could hold the write back.
    MemberPermissionService service(*who.client);
    bool done = true;
    try {
        if (write == QLatin1String("permission"))
            awaitTask(service.savePermission(MemberPermission(fields)));
        else if (write == QLatin1String("profile"))
            awaitTask(service.updateMemberProfile(company.id, userId, QStringLiteral("Altro"), QStringLiteral("Nome")));
        else
            awaitTask(service.updateMemberTechnicianFlag(company.id, userId, target == QLatin1String("owner")));
    } catch (const PostgrestException &) {
        done = false;
    }
    QCOMPARE(done, allowed);
    const QString after =
        m_backend
            ->sql(QStringLiteral("select (to_jsonb(p) - 'updated_at')::text || m.first_name || m.is_technician as row"
                                 " from company_member_permissions p join company_members m using (company_id, user_id)"
                                 " where p.company_id = $1::uuid and p.user_id = $2::uuid"),
                  {company.id, userId})
            .value(0)
            .value("row")
            .toString();
    // Needed besides the check of `done`: an allowed call must really change the row, and a
    // refused one must leave it untouched.
    QCOMPARE(after != before, allowed);
}

// Provides `main`. The class uses Q_OBJECT inside a .cpp file, so the moc output has to be
// included after it, at the end.
MORVANE_TEST_MAIN(TeamDialogsTest)
#include "team_dialogs_test.moc"
