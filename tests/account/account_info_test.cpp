/*
 * Drives the account page as real widgets against a test backend and checks what the user sees as
 * well as what the database then holds. A typical test signs a fresh user in, opens the page in
 * its own window, clicks through a card or dialog and waits for a snack bar. It then reads the
 * tables with SQL, so a page that merely claims success still fails. The BackendClient instance is
 * shared by the whole run, and cleanup() destroys the window and ends the session between tests.
 * Preferences, passkeys and the clock are fakes that live as long as the test object.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/parse_json.h"
#include "support/software_passkeys.h"
#include "support/screenshots.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/account/account_profile.h"
#include "pages/account/account_info_page.h"
#include "pages/account/passkey_management_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "theme/morvane_theme.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

#include <memory>

// Each private slot is a test that QtTest runs by itself, and a slot named with _data feeds rows
// to the slot of the same name. A test with rows runs once per row, with cleanup() after each.
class AccountInfoTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void displayName_data();
    void displayName();
    void identityCard_data();
    void identityCard();
    void versionCard_data();
    void versionCard();

    void namesSaved_data();
    void namesSaved();
    void namesFailureKeepsMetadata();
    void passwordChange_data();
    void passwordChange();
    void passkeyRegistration_data();
    void passkeyRegistration();
    void passkeyAfterOldSignIn_asksPassword_data();
    void passkeyAfterOldSignIn_asksPassword();
    void signOutEndsTheSession();

private:
    // The returned user carries the e-mail and password chosen by the backend, which the password
    // tests need for later sign-ins.
    TestUser signInNewUser(const QJsonObject &metadata = {});
    AccountInfoPage *open(const Company &company);
    void choose(const QString &card, const QString &entry);
    QDialog *dialog(const QString &name);
    QString snack() const;
    QJsonObject metadataOf(const QString &userId);

    // Members are destroyed in reverse order, so the window goes before the clock its MessageHost
    // was given, and the backend goes last.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<SoftwarePasskeys> m_passkeys;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    // These three point into the widget tree that m_window owns. cleanup() destroys that tree
    // without resetting them, so they may be used only between open() and the end of the same
    // test.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
    AccountInfoPage *m_page = nullptr;
};

// Platform is handed raw pointers, so the unique_ptr members must keep the fakes alive until
// cleanupTestCase() takes them back. The client is initialized once for the run; the tests differ
// only in who signs in.
void AccountInfoTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_preferences = std::make_unique<FakePreferences>();
    Platform::setPreferences(m_preferences.get());
    m_passkeys = std::make_unique<SoftwarePasskeys>();
    Platform::setPasskeys(m_passkeys.get());
    m_clock = std::make_unique<FakeClock>();
    awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
}

// Clears the registered pointers while the fakes still exist, so Platform is not left pointing at
// objects that die with the test object.
void AccountInfoTest::cleanupTestCase()
{
    Platform::setPasskeys(nullptr);
    Platform::setPreferences(nullptr);
}

// The window goes first, so no page is left to react when the session ends. The session check is
// needed because displayName() never signs in and signOutEndsTheSession() has already signed out.
void AccountInfoTest::cleanup()
{
    m_window.reset();
    if (BackendClient::instance().currentSession())
        awaitTask(BackendClient::instance().signOut());
    // versionCard() sets the application version for the whole process; emptying it keeps one
    // row's version out of the next test.
    QCoreApplication::setApplicationVersion(QString());
}

// The metadata is given when the user is created, before the sign-in, so a page opened afterwards
// can show names from it at once.
TestUser AccountInfoTest::signInNewUser(const QJsonObject &metadata)
{
    const TestUser user = m_backend->createUser({}, {}, metadata);
    m_backend->signIn(BackendClient::instance(), user.email, user.password);
    return user;
}

// Builds a new window for each call. A plain widget is the navigator's first page and the account
// page lies above it, which gives a depth of 2 and leaves something to fall back to when signing
// out closes the page.
AccountInfoPage *AccountInfoTest::open(const Company &company)
{
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::dark().applyTo(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    // Snack bars take their time from the fake clock, which no test moves, so a message stays
    // visible until a test removes it.
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    m_navigator->setFirstPage(new QWidget);
    m_page = new AccountInfoPage(company);
    m_navigator->push(m_page);
    // The window was themed while it was still empty, so the page needs the theme applied to
    // itself once it is in place.
    MorvaneTheme::dark().applyTo(m_page);
    m_window->resize(720, 900);
    // Needed for more than looks: choose() and dialog() test isVisible(), which is false for every
    // child of a window that was not shown.
    m_window->show();
    return m_page;
}

// Opens a closed card and chooses one of its entries, as a user clicks them.
void AccountInfoTest::choose(const QString &card, const QString &entry)
{
    // The button is found by the card's object name plus "-header". A failed QVERIFY here leaves
    // only this helper, not the calling test, which then runs on with the failure already
    // recorded.
    auto *header = m_page->findChild<QPushButton *>(card + QStringLiteral("-header"));
    QVERIFY(header);
    // A click on an open card would toggle it shut, so the header is pressed only when unchecked.
    // passkeyRegistration() relies on this when it uses the security card twice.
    if (!header->isChecked())
        header->click();
    auto *row = m_page->findChild<QWidget *>(entry);
    QVERIFY(row && row->isVisible());
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
}

// Polls until the named dialog exists and is visible, searching again on each try because it may
// not have been built yet. The lambda is there because QTRY_VERIFY expands to a plain return,
// which a function returning a pointer cannot contain. After a timeout the result may be null.
QDialog *AccountInfoTest::dialog(const QString &name)
{
    QDialog *found = nullptr;
    [&] { QTRY_VERIFY((found = m_window->findChild<QDialog *>(name)) && found->isVisible()); }();
    return found;
}

// Gives the first visible text, or an empty string when there is none. An older message still on
// screen would therefore be read in place of a new one, which is why tests call removeAll()
// between two expected messages.
QString AccountInfoTest::snack() const
{
    const QStringList texts = m_messages->visibleTexts();
    return texts.isEmpty() ? QString() : texts.first();
}

// Reads the metadata as the database holds it, not as the client remembers it. The user must
// exist, since the first row is taken unchecked.
QJsonObject AccountInfoTest::metadataOf(const QString &userId)
{
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("select raw_user_meta_data::text as m from auth.users where id = $1::uuid"), {userId});
    return parseObject(rows.first().value(QStringLiteral("m")).toString());
}

// The rows fix the order of the sources: first and last name, then full_name, name and
// display_name, then the part of the e-mail before the at sign, and finally the word "Account".
void AccountInfoTest::displayName_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first name alone") << "anna.verdi@example.it" << QByteArray(R"({"first_name":"anna"})") << "anna";
    QTest::newRow("both names trimmed") << "x@example.it" << QByteArray(R"({"first_name":" Anna ","last_name":" Verdi "})")
                                        << "Anna Verdi";
    QTest::newRow("blank first, last kept") << "x@example.it" << QByteArray(R"({"first_name":"  ","last_name":"Verdi"})")
                                            << "Verdi";
    // A blank full_name counts as found, so the "Mario" in name is never reached and the e-mail
    // gives "mario.rossi". In the next row a null full_name counts as missing, and name is used.
    QTest::newRow("blank full_name stops the search")
        << "mario.rossi@example.it" << QByteArray(R"({"full_name":"  ","name":"Mario"})") << "mario.rossi";
    QTest::newRow("null full_name is passed over") << "m@example.it" << QByteArray(R"({"full_name":null,"name":" Mario "})")
                                                   << "Mario";
    QTest::newRow("display_name last") << "m@example.it" << QByteArray(R"({"display_name":"Tecnico 3"})") << "Tecnico 3";
    QTest::newRow("number as text") << "m@example.it" << QByteArray(R"({"first_name":42})") << "42";
    // With two at signs the cut falls at the first one, giving "a" and not "a@b".
    QTest::newRow("e-mail before the first at sign") << "a@b@example.it" << QByteArray("{}") << "a";
    QTest::newRow("no e-mail, no names") << "" << QByteArray("{}") << "Account";
}

// Tests the model alone, from a JSON object to a name, without a page or a session.
void AccountInfoTest::displayName()
{
    QFETCH(QString, email);
    QFETCH(QByteArray, metadata);
    QFETCH(QString, expected);
    QCOMPARE(AccountProfile::fromMap(QJsonDocument::fromJson(metadata).object()).displayName(email), expected);
}

// Known role codes become Italian labels. "installer" is not among them and comes out unchanged,
// so a role the page does not know still shows something.
void AccountInfoTest::identityCard_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("label");
    QTest::newRow("owner") << "owner" << "Owner";
    QTest::newRow("admin") << "admin" << "Amministratore";
    QTest::newRow("technical manager") << "technical_manager" << "Responsabile tecnico";
    QTest::newRow("office") << "office" << "Amministrazione";
    QTest::newRow("viewer reads only") << "viewer" << "Solo lettura";
    QTest::newRow("unknown role as it is") << "installer" << "installer";
}

void AccountInfoTest::identityCard()
{
    QFETCH(QString, role);
    QFETCH(QString, label);
    QJsonObject metadata;
    metadata.insert(QStringLiteral("first_name"), QStringLiteral("anna"));
    signInNewUser(metadata);
    // The company id is random and the user belongs to no such company; the label has to come from
    // the role carried by the Company object itself.
    open(Company(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Impianti Nord"), role));
    QCOMPARE(m_page->findChild<Text *>(QStringLiteral("roleLabel"))->text(), label);
    QCOMPARE(m_page->findChild<Text *>(QStringLiteral("displayName"))->text(), QStringLiteral("anna"));
    QCOMPARE(m_page->findChild<Text *>(QStringLiteral("accountTitle"))->text(), QStringLiteral("anna"));
    // The stored name is lower case on purpose: the name stays "anna" while the badge turns its
    // first letter into "A".
    QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("badge"))->text(), QStringLiteral("A"));
}

// The reported version is split at the plus sign: "2.4.1+87" gives version 2.4.1 and build 87.
// Without a plus there is no build line at all.
void AccountInfoTest::versionCard_data()
{
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("build"); // empty: no build line
    QTest::newRow("version and build") << "2.4.1+87" << "Versione software: 2.4.1 Beta" << "Build: 87";
    QTest::newRow("version alone") << "2.4.1" << "Versione software: 2.4.1 Beta" << "";
}

void AccountInfoTest::versionCard()
{
    QFETCH(QString, reported);
    QFETCH(QString, version);
    QFETCH(QString, build);
    QCoreApplication::setApplicationVersion(reported);
    signInNewUser();
    auto *page = new AccountInfoPage(Company(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("X"), QStringLiteral("owner")));
    // This page is never put into a window, so it has no parent to delete it and the unique_ptr
    // owns it until the end of the test.
    std::unique_ptr<AccountInfoPage> owner(page);
    // The version arrives asynchronously. No event loop has run since the constructor, so the
    // placeholder must still be there; the waiting compare that follows lets the answer in.
    QCOMPARE(page->findChild<Text *>(QStringLiteral("version"))->text(), QStringLiteral("Versione software: ... Beta"));
    QTRY_COMPARE(page->findChild<Text *>(QStringLiteral("version"))->text(), version);
    Text *buildLine = page->findChild<Text *>(QStringLiteral("build"));
    // isHidden() is asked because the page is never shown, and isVisible() would be false for both
    // rows. It reports whether the line itself was hidden.
    QCOMPARE(!buildLine->isHidden(), !build.isEmpty());
    if (!build.isEmpty())
        QCOMPARE(buildLine->text(), build);
}

// Blanks around a name are dropped, and a missing half leaves no stray space: "" with "Neri " is
// shown as "Neri".
void AccountInfoTest::namesSaved_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("shown");
    QTest::newRow("first name alone") << "  Giulia " << "" << "Giulia";
    QTest::newRow("last name alone") << "" << "Neri " << "Neri";
    QTest::newRow("both") << "Giulia" << "Neri" << "Giulia Neri";
}

// Saving writes to the user's metadata and also to the company_members row, so this test needs a
// real member of a real company, which signInNewUser() does not give.
void AccountInfoTest::namesSaved()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, shown);
    const TestCompany company = m_backend->createCompany();
    const TestMember &member = company.technician;
    // Set before the sign-in, so the dialog can be expected to open with "Luca" and "Bruni"
    // already filled in.
    m_backend->sql(QStringLiteral("update auth.users set raw_user_meta_data = $2::jsonb where id = $1::uuid"),
                   {member.user.id, QStringLiteral(R"({"first_name":"Luca","last_name":"Bruni"})")});
    m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    open(Company(company.id, company.name, member.role));

    choose(QStringLiteral("profileCard"), QStringLiteral("editProfile"));
    QDialog *edit = dialog(QStringLiteral("profileDialog"));
    auto *firstInput = edit->findChild<QLineEdit *>(QStringLiteral("Nome"));
    auto *lastInput = edit->findChild<QLineEdit *>(QStringLiteral("Cognome"));
    QCOMPARE(firstInput->text(), QStringLiteral("Luca"));
    QCOMPARE(lastInput->text(), QStringLiteral("Bruni"));
    firstInput->setText(first);
    lastInput->setText(last);
    edit->findChild<QPushButton *>(QStringLiteral("Salva"))->click();

    // The save runs asynchronously; its message marks the end, after which the busy flag must be
    // down and the database can be read.
    QTRY_COMPARE(snack(), QStringLiteral("Dati personali aggiornati."));
    QVERIFY(!m_page->isProfileBusy());
    QCOMPARE(m_page->findChild<Text *>(QStringLiteral("displayName"))->text(), shown);
    QCOMPARE(m_page->findChild<QLabel *>(QStringLiteral("badge"))->text(), shown.left(1));

    // Both names must be stored trimmed, and full_name must equal the text shown on the page. For
    // "  Giulia " and an empty last name, that is "Giulia", "" and "Giulia".
    const QJsonObject metadata = metadataOf(member.user.id);
    QCOMPARE(metadata.value(QStringLiteral("first_name")).toString(), first.trimmed());
    QCOMPARE(metadata.value(QStringLiteral("last_name")).toString(), last.trimmed());
    QCOMPARE(metadata.value(QStringLiteral("full_name")).toString(), shown);
    const QList<QJsonObject> row = m_backend->sql(
        QStringLiteral("select first_name, last_name from public.company_members where company_id = $1::uuid and user_id = $2::uuid"),
        {company.id, member.user.id});
    QCOMPARE(row.first().value(QStringLiteral("first_name")).toString(), first.trimmed());
    QCOMPARE(row.first().value(QStringLiteral("last_name")).toString(), last.trimmed());

    // One row is enough for the screenshot. The other two cards are opened first, and pending
    // events are handled so that their entries are laid out and visible.
    if (QTest::currentDataTag() == QByteArray("both")) {
        auto *security = m_page->findChild<QPushButton *>(QStringLiteral("securityCard-header"));
        auto *about = m_page->findChild<QPushButton *>(QStringLiteral("aboutCard-header"));
        security->click();
        about->click();
        QCoreApplication::processEvents();
        QVERIFY(security->isChecked() && about->isChecked());
        auto *passkeys = m_page->findChild<QWidget *>(QStringLiteral("managePasskeys"));
        QVERIFY(passkeys && passkeys->isVisible());
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("account_info_page")));
    }
}

// Blank names send nothing; a refused member update still leaves the new metadata.
void AccountInfoTest::namesFailureKeepsMetadata()
{
    QJsonObject metadata;
    metadata.insert(QStringLiteral("first_name"), QStringLiteral("Piero"));
    const TestUser user = signInNewUser(metadata);
    // The random id names a company this user is not a member of, which sets up the refused member
    // update in the second half.
    open(Company(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Altrui"), QStringLiteral("owner")));

    choose(QStringLiteral("profileCard"), QStringLiteral("editProfile"));
    QDialog *edit = dialog(QStringLiteral("profileDialog"));
    edit->findChild<QLineEdit *>(QStringLiteral("Nome"))->setText(QStringLiteral("   "));
    edit->findChild<QPushButton *>(QStringLiteral("Salva"))->click();
    QTRY_COMPARE(snack(), QStringLiteral("Inserisci almeno nome o cognome."));
    QVERIFY(!m_page->isProfileBusy());
    QCOMPARE(metadataOf(user.id).value(QStringLiteral("first_name")).toString(), QStringLiteral("Piero"));
    // Without this, snack() would go on returning the first message and the wait for the error
    // would time out.
    m_messages->removeAll();

    // Not a member of this company: the member update is refused after the metadata went through.
    choose(QStringLiteral("profileCard"), QStringLiteral("editProfile"));
    edit = dialog(QStringLiteral("profileDialog"));
    edit->findChild<QLineEdit *>(QStringLiteral("Nome"))->setText(QStringLiteral("Pietro"));
    edit->findChild<QPushButton *>(QStringLiteral("Salva"))->click();
    QTRY_VERIFY(snack().startsWith(QStringLiteral("Errore aggiornamento profilo: ")));
    // The prefix alone is not enough; the reason for the failure has to follow it.
    QVERIFY(snack().size() > QStringLiteral("Errore aggiornamento profilo: ").size());
    QVERIFY(!m_page->isProfileBusy());
    QCOMPARE(metadataOf(user.id).value(QStringLiteral("first_name")).toString(), QStringLiteral("Pietro"));
}

// The rows sit on both sides of the limit: 7 characters are refused and 8 accepted. The differing
// confirmation varies only in its last digit, and " pass word " must reach the backend with its
// outer blanks.
void AccountInfoTest::passwordChange_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("refusal"); // empty: sent
    QTest::newRow("7 characters") << "Abc1234" << "Abc1234" << "La password deve avere almeno 8 caratteri.";
    QTest::newRow("confirmation differs") << "Abcd12345" << "Abcd12346" << "Le due password non coincidono.";
    QTest::newRow("8 characters") << "Abcd1234" << "Abcd1234" << "";
    QTest::newRow("blanks kept, never trimmed") << " pass word " << " pass word " << "";
}

void AccountInfoTest::passwordChange()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, refusal);
    const TestUser user = signInNewUser();
    open(Company(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("X"), QStringLiteral("owner")));
    // Remembered so that the end of the test can tell a kept session from one that was silently
    // replaced.
    const QString sessionBefore = BackendClient::instance().currentSession()->sessionId();

    choose(QStringLiteral("profileCard"), QStringLiteral("changePassword"));
    QDialog *change = dialog(QStringLiteral("passwordDialog"));
    auto *input = change->findChild<QLineEdit *>(QStringLiteral("Nuova password"));
    auto *again = change->findChild<QLineEdit *>(QStringLiteral("Conferma password"));
    QCOMPARE(input->echoMode(), QLineEdit::Password);
    // The eye belongs to a single field: the new password becomes readable while its confirmation
    // stays masked.
    change->findChild<QAction *>(QStringLiteral("Nuova password-eye"))->trigger();
    QCOMPARE(input->echoMode(), QLineEdit::Normal);
    QCOMPARE(again->echoMode(), QLineEdit::Password);
    QTest::keyClicks(input, password);
    QTest::keyClicks(again, confirmation);
    change->findChild<QPushButton *>(QStringLiteral("Aggiorna password"))->click();

    // A separate client tries the passwords, so these sign-ins do not disturb the session of the
    // page under test.
    auto fresh = m_backend->newClient();
    if (!refusal.isEmpty()) {
        // Compared without waiting: the form is checked within the click itself, before anything
        // is sent. The dialog stays open so that the entry can be corrected.
        QCOMPARE(snack(), refusal);
        QVERIFY(change->isVisible());
        change->reject();
        // The refused password must not open a session, which shows that the change never reached
        // the backend.
        QVERIFY_THROWS_EXCEPTION(AuthException, awaitTask(fresh->signInWithPassword(user.email, password)));
        return;
    }
    QTRY_COMPARE(snack(), QStringLiteral("Password aggiornata correttamente."));
    QVERIFY(!m_page->isPasswordBusy());
    // The session stays open; the next sign-in takes the new password and refuses the old one.
    QVERIFY(BackendClient::instance().currentSession());
    QCOMPARE(BackendClient::instance().currentSession()->sessionId(), sessionBefore);
    awaitTask(fresh->signInWithPassword(user.email, password));
    QVERIFY(fresh->currentSession());
    // Another new client, because the previous one now holds a session of its own.
    auto other = m_backend->newClient();
    QVERIFY_THROWS_EXCEPTION(AuthException, awaitTask(other->signInWithPassword(user.email, user.password)));
}

void AccountInfoTest::passkeyRegistration_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("registered") << false;
    QTest::newRow("cancelled at the authenticator") << true;
}

void AccountInfoTest::passkeyRegistration()
{
    QFETCH(bool, cancel);
    const TestUser user = signInNewUser();
    open(Company(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("X"), QStringLiteral("technician")));
    // Must be set before the click that starts the registration, as it applies to the next request
    // to the authenticator.
    if (cancel)
        m_passkeys->cancelNext();
    choose(QStringLiteral("securityCard"), QStringLiteral("registerPasskey"));
    if (cancel) {
        QTRY_VERIFY(snack().startsWith(QStringLiteral("Registrazione Passkey non riuscita: ")));
    } else {
        QTRY_COMPARE(snack(), QStringLiteral("Face ID / Passkey attivata."));
    }
    QVERIFY(!m_page->isPasskeyBusy());
    // The table decides: one stored passkey after a registration, none after a cancellation.
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("select count(*)::int as n from auth.passkeys where user_id = $1::uuid"), {user.id});
    QCOMPARE(rows.first().value(QStringLiteral("n")).toInt(), cancel ? 0 : 1);

    // "Gestisci passkey" opens the list on the same navigator.
    choose(QStringLiteral("securityCard"), QStringLiteral("managePasskeys"));
    QTRY_VERIFY(qobject_cast<PasskeyManagementPage *>(m_navigator->currentPage()));
}

void AccountInfoTest::passkeyAfterOldSignIn_asksPassword_data()
{
    QTest::addColumn<QString>("answer"); // right, wrong or cancel
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("passkeys");
    QTest::newRow("right password") << "right" << "Face ID / Passkey attivata." << 1;
    QTest::newRow("wrong password") << "wrong" << "Password non corretta: la passkey non è stata attivata." << 0;
    QTest::newRow("cancelled") << "cancel" << "" << 0;
}

void AccountInfoTest::passkeyAfterOldSignIn_asksPassword()
{
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(int, passkeys);
    const TestUser user = signInNewUser();
    // A refreshed token no longer counts as a recent sign-in: the backend asks for the password.
    awaitTask(BackendClient::instance().refreshSession());
    open(Company(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("X"), QStringLiteral("technician")));
    choose(QStringLiteral("securityCard"), QStringLiteral("registerPasskey"));
    QDialog *prompt = dialog(QStringLiteral("passkeyPasswordDialog"));
    QVERIFY(prompt);
    // The page counts as busy for as long as the password prompt is open, not just while a request
    // is running.
    QVERIFY(m_page->isPasskeyBusy());
    if (answer == QLatin1String("cancel")) {
        prompt->findChild<QPushButton *>(QStringLiteral("passkeyPasswordCancel"))->click();
    } else {
        auto *input = prompt->findChild<QLineEdit *>(QStringLiteral("passkeyPassword"));
        QCOMPARE(input->echoMode(), QLineEdit::Password);
        // The wrong answer is the right password with an "x" added, so it differs from the good
        // one and is never empty.
        input->setText(answer == QLatin1String("right") ? user.password : user.password + QStringLiteral("x"));
        prompt->findChild<QPushButton *>(QStringLiteral("passkeyPasswordConfirm"))->click();
    }
    // Waits on the busy flag and not on a message, because a cancelled prompt ends without one.
    QTRY_VERIFY(!m_page->isPasskeyBusy());
    if (!message.isEmpty())
        QTRY_COMPARE(snack(), message);
    else
        QVERIFY(snack().isEmpty());
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("select count(*)::int as n from auth.passkeys where user_id = $1::uuid"), {user.id});
    QCOMPARE(rows.first().value(QStringLiteral("n")).toInt(), passkeys);
}

void AccountInfoTest::signOutEndsTheSession()
{
    const TestUser user = signInNewUser();
    open(Company(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("X"), QStringLiteral("office")));
    // The empty first page and the account page above it.
    QCOMPARE(m_navigator->depth(), 2);
    m_page->findChild<QPushButton *>(QStringLiteral("signOut"))->click();
    QTRY_COMPARE(m_navigator->depth(), 1);
    QVERIFY(!BackendClient::instance().currentSession());
    // The session row has to be gone from the backend too; a client that only forgot its token
    // would leave it there.
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("select count(*)::int as n from auth.sessions where user_id = $1::uuid"), {user.id});
    QCOMPARE(rows.first().value(QStringLiteral("n")).toInt(), 0);
    QVERIFY(m_messages->visibleTexts().isEmpty());
}

// The class is declared in a .cpp file, so the output of moc is included after it.
MORVANE_TEST_MAIN(AccountInfoTest)
#include "account_info_test.moc"
