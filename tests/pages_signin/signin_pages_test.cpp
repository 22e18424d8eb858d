/*
 * Drives the sign-in and registration pages with clicks and key presses inside a real window and
 * compares what they show with what the backend then holds. Requests of the client run through a
 * gateway that can withhold a session or fail on tables, while the tests query the backend
 * directly in SQL for users, companies and audit events. Backend, gateway, client and language
 * controller are set up once and shared by the tests, so init() and cleanup() put their state back
 * around each one. Widgets are looked up by object name in the current window, and replies are
 * awaited by polling until a page is no longer busy or a dialog shows.
 */
#include "confirmation_gateway.h"

#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/parse_json.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "support/wait_times.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/configuration/backend_configuration.h"
#include "pages/signin/login_page.h"
#include "pages/signin/registration_page.h"
#include "pages/signin/server_configuration_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "theme/morvane_theme.h"
#include "screen/message_host.h"
#include "widgets/brand/morvane_logo.h"
#include "widgets/brand/morvane_wordmark.h"
#include "screen/navigator.h"
#include "widgets/text/text.h"

#include <QAction>
#include <QDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <QRegularExpression>

#include <algorithm>
#include <memory>

// Lets the enum travel in a QVariant, which is how QSignalSpy keeps signal arguments;
// passwordSignIn() reads it back with value<AuthChangeEvent>().
Q_DECLARE_METATYPE(AuthChangeEvent)

// Waits on a reply of the local backend: generous, since a loaded machine can take many seconds.

class SignInPagesTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these four by name: the first two run once around the whole class, init() and
    // cleanup() around each test function and again around each of its data rows.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without the suffix,
    // which then runs once per row. Renaming one without the other breaks the pairing.
    void passwordSignIn_data();
    void passwordSignIn();
    void signInRefused_data();
    void signInRefused();
    void signInFailsAfterThePassword_data();
    void signInFailsAfterThePassword();
    void busySignInLocksTheWaysOut();
    void passkeyFailureFollowsTheLanguage();
    void passkeyUnavailableShowsSnackBar();
    void compactLayout_data();
    void compactLayout();
    void accountButtonsShowWholeLabels_data();
    void accountButtonsShowWholeLabels();
    void defaultWindowShowsTheWholePage();
    void cardFitsOnScreen_data();
    void cardFitsOnScreen();
    void languageChoice_data();
    void languageChoice();
    void serverRowOpensServerPageWithConfiguration();

    void registrationValidation_data();
    void registrationValidation();
    void registrationWithSessionOpensTheCompany();
    void registrationWithoutSessionThenFirstSignInMakesTheCompany();
    void registrationRefusedKeepsTheInputs();
    void registrationIntroInTheLanguage_data();
    void registrationIntroInTheLanguage();
    void invitedAccountGetsNoCompany();
    void passwordEyeTogglesItsInputs_data();
    void passwordEyeTogglesItsInputs();

    void screenshots();

private:
    // Replaces the window and the page in it, so widget pointers taken before the call must not be
    // used after it.
    void openLogin(QSize size = QSize(1100, 1000));
    // Leads from the sign-in page to the registration page; null if another page is on top
    // afterwards, so callers check it.
    RegistrationPage *openRegistration();
    // Never returns null: a missing name aborts the run, which is why callers use the result
    // unchecked.
    template <typename T = QWidget>
    T *find(const QString &name) const;
    void fillRegistration(const QString &email, const QString &password, const QString &confirmation,
                          const QString &taxCode = {});
    // Counts the user's sign-in entries in the audit table.
    int loginEvents(const QString &userId);
    // Empty when no account has exactly this address.
    QString userIdOf(const QString &email);

    // Members are destroyed in reverse order, so the window goes before the language objects, and
    // the gateway before the backend it was given the address of.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<ConfirmationGateway> m_gateway;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<AppLocaleController> m_locale;
    std::unique_ptr<AppLocaleScope> m_localeScope;
    std::unique_ptr<QWidget> m_window;
    // Plain pointers into the current window, set anew by openLogin(). They are left dangling once
    // cleanup() has destroyed the window.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
    LoginPage *m_login = nullptr;
    // Holds no address or key until initTestCase() knows the gateway's; the label is the same in
    // both.
    BackendConfiguration m_configuration{BackendMode::onPremise, QString(), QString(), QStringLiteral("Sede Treviso")};
};

void SignInPagesTest::initTestCase()
{
    // Makes the type known at run time as well, so that a spy can record a signal carrying it.
    qRegisterMetaType<AuthChangeEvent>();
    m_backend = std::make_unique<TestBackend>();
    // The gateway is built from the backend's address, so the backend has to be there first.
    m_gateway = std::make_unique<ConfirmationGateway>(m_backend->url());
    m_preferences = std::make_unique<FakePreferences>();
    // A raw pointer is handed over, so m_preferences must stay alive until cleanupTestCase() takes
    // it back with nullptr.
    Platform::setPreferences(m_preferences.get());
    m_locale = std::make_unique<AppLocaleController>(QStringLiteral("it"));
    m_localeScope = std::make_unique<AppLocaleScope>(m_locale.get());
    // The address is the gateway's, the key the backend's: the same pair the client is started
    // with below, so the pages and the client agree on the server.
    m_configuration = BackendConfiguration(BackendMode::onPremise, m_gateway->url().toString(), m_backend->anonKey(),
                                           QStringLiteral("Sede Treviso"));
    // The client talks to the gateway and not straight to the backend; otherwise the switches that
    // init() resets would have no effect on a sign-in.
    awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
}

void SignInPagesTest::cleanupTestCase()
{
    // The scope was built on a raw pointer to the controller, so it is dropped while the
    // controller still exists.
    m_localeScope.reset();
    // Takes back the pointer before m_preferences is destroyed along with the test object.
    Platform::setPreferences(nullptr);
}

// The switches are reset here rather than at the end of each test because a failed QVERIFY or
// QCOMPARE returns at once and would leave a switch on for the next test.
void SignInPagesTest::init()
{
    m_gateway->requireConfirmation = false;
    m_gateway->onSignUp = nullptr;
    m_gateway->dropSignInSession = false;
    m_gateway->failTables = false;
    openLogin();
}

void SignInPagesTest::cleanup()
{
    // The window goes first, so the sign-out and the language change below are not played out on
    // the pages of the finished test.
    m_window.reset();
    // The client is one shared instance: a session left open would make a later check for "no
    // session" fail.
    if (BackendClient::instance().currentSession())
        awaitTask(BackendClient::instance().signOut());
    // The controller is shared too, and most tests compare Italian sentences, so a test that
    // switched the language must not pass it on.
    if (m_locale->languageCode() != u"it")
        awaitTask(m_locale->setLocale(QStringLiteral("it")));
}

// Builds a fresh window holding the navigator, with the sign-in page as its first page. Tests that
// need another starting size call it again after init(), which discards the window opened there.
void SignInPagesTest::openLogin(QSize size)
{
    // The assignment destroys the previous window, if there is one, together with its child
    // widgets.
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::dark().applyTo(m_window.get()); // as the root view does with the default theme
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the layout makes it a child of the window, which then
    // deletes it.
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    m_login = new LoginPage(m_configuration);
    m_navigator->setFirstPage(m_login);
    MorvaneTheme::dark().applyTo(m_login);
    m_messages = new MessageHost(m_window.get());
    m_window->resize(size);
    m_window->show();
    // Delivers the pending show, resize and layout events, so that sizes and positions are real
    // before a test reads them.
    QCoreApplication::processEvents();
}

RegistrationPage *SignInPagesTest::openRegistration()
{
    // The click runs the page's handler before it returns, so the new page can be read from the
    // navigator right away.
    find<QPushButton>(QStringLiteral("login-register"))->click();
    return qobject_cast<RegistrationPage *>(m_navigator->currentPage());
}

template <typename T>
T *SignInPagesTest::find(const QString &name) const
{
    // Searches the whole tree under the window, including pages below the current one and dialogs
    // that are its children. A widget with the right name but another type counts as not found.
    T *widget = m_window->findChild<T *>(name);
    if (!widget)
        qFatal("no widget named %s", qPrintable(name));
    return widget;
}

void SignInPagesTest::fillRegistration(const QString &email, const QString &password, const QString &confirmation,
                                       const QString &taxCode)
{
    // The blanks around the name are deliberate input: registrationWithSessionOpensTheCompany()
    // expects plain "Lia" in the stored account.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("registration-first-name")), QStringLiteral(" Lia "));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("registration-last-name")), QStringLiteral("Serra"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("registration-email")), email);
    // A new name for each call. It isn't returned, so a test that needs it reads it back from the
    // account's metadata.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("registration-company")), TestBackend::uniqueName(QStringLiteral("Impianti")));
    // setText() works whatever the state of the fiscal section, which several callers leave
    // closed.
    find<QLineEdit>(QStringLiteral("registration-tax-code"))->setText(taxCode);
    find<QLineEdit>(QStringLiteral("registration-password"))->setText(password);
    find<QLineEdit>(QStringLiteral("registration-password-confirm"))->setText(confirmation);
}

// Matches on user, event type and entity type, and requires that entity_id is null, so a sign-in
// entry that names an entity is not counted.
int SignInPagesTest::loginEvents(const QString &userId)
{
    return m_backend
        ->sql(QStringLiteral("select id from public.audit_events where actor_user_id = $1::uuid and event_type = 'auth.login'"
                             " and entity_type = 'session' and entity_id is null"),
              {userId})
        .size();
}

// The comparison is exact, letter case included. Callers that typed an address in capitals pass it
// in lower case and thereby also check that it was stored that way.
QString SignInPagesTest::userIdOf(const QString &email)
{
    const QList<QJsonObject> rows = m_backend->sql(QStringLiteral("select id::text from auth.users where email = $1"), {email});
    // The empty result is used as proof too: registrationValidation() expects it for an address
    // that must not have been registered.
    return rows.isEmpty() ? QString() : rows[0].value(QLatin1String("id")).toString();
}

void SignInPagesTest::passwordSignIn_data()
{
    QTest::addColumn<bool>("withCompany");
    QTest::addColumn<QString>("password"); // empty: a fresh one
    QTest::addColumn<int>("events");
    // The sign-in entry goes with a company: the owner leaves one, while the two users without a
    // company below leave none and still see no error.
    QTest::newRow("company owner") << true << QString() << 1;
    QTest::newRow("no company: no event, no error") << false << QString() << 0;
    // The account is created with eight blanks as its password and the same eight are typed, so
    // the sign-in succeeds only if they arrive untouched.
    QTest::newRow("password of blanks is sent as typed") << false << QStringLiteral("        ") << 0;
}

void SignInPagesTest::passwordSignIn()
{
    QFETCH(bool, withCompany);
    QFETCH(QString, password);
    QFETCH(int, events);
    TestUser user;
    // The owner comes with an existing company; the other branch makes an account that belongs to
    // none.
    if (withCompany)
        user = m_backend->createCompany().owner.user;
    else
        user = m_backend->createUser({}, password);

    // Must be in place before the form is sent, or the first signal could be missed.
    QSignalSpy auth(&BackendClient::instance(), &BackendClient::authStateChanged);
    // Blanks before and after the address must not get in the way of the sign-in.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("login-email")), QStringLiteral("  ") + user.email + QStringLiteral(" "));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("login-password")), user.password);
    // Enter in any field of the form signs in, not only in the last one.
    QTest::keyClick(find<QLineEdit>(QStringLiteral("login-email")), Qt::Key_Return);
    // Read straight after the key press, before the event loop can deliver a reply: the page has
    // to be busy from the moment the form is sent.
    QVERIFY(m_login->isBusy());
    QVERIFY(find<QWidget>(QStringLiteral("login-submit-spinner"))->isVisible());
    // Keeps the event loop running while it polls, which the reply needs in order to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!m_login->isBusy(), kBackendWaitMs);

    QCOMPARE(m_login->errorMessage(), QString());
    QVERIFY(!find<Text>(QStringLiteral("login-error"))->isVisible());
    QVERIFY(BackendClient::instance().currentSession());
    QCOMPARE(BackendClient::instance().currentUser()->id, user.id);
    QVERIFY(!auth.isEmpty());
    // Only the first event is fixed; further ones may follow it without failing the test.
    QCOMPARE(auth.first().at(0).value<AuthChangeEvent>(), AuthChangeEvent::signedIn);
    QCOMPARE(loginEvents(user.id), events);
    QCOMPARE(m_navigator->depth(), 1); // the page itself never navigates
}

void SignInPagesTest::signInRefused_data()
{
    QTest::addColumn<QString>("email"); // "@" stands for the user's own address
    QTest::addColumn<QString>("password"); // "@" stands for the user's own password
    // False for input the page turns down itself, without asking the server.
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("confirmed"); // the address was confirmed
    QTest::addColumn<QString>("message");
    const QString missing = QStringLiteral("Inserisci email e password");
    // The backend refuses in English; the user reads our own Italian sentence.
    const QString wrong = QStringLiteral("Email o password non corretti.");
    QTest::newRow("e-mail of blanks") << QStringLiteral("   ") << QStringLiteral("@") << false << true << missing;
    QTest::newRow("empty password") << QStringLiteral("@") << QString() << false << true << missing;
    QTest::newRow("wrong password") << QStringLiteral("@") << QStringLiteral("sbagliata1") << true << true << wrong;
    // With the password abc, " @ " becomes " abc ". Were it trimmed before sending, the sign-in
    // would succeed and the row would fail.
    QTest::newRow("password is never trimmed") << QStringLiteral("@") << QStringLiteral(" @ ") << true << true << wrong;
    // Address and password are both right here, so the missing confirmation is the one thing left
    // to refuse.
    QTest::newRow("address not confirmed yet")
        << QStringLiteral("@") << QStringLiteral("@") << true << false
        << QStringLiteral("Indirizzo email non ancora confermato. Apri il link di conferma che ti abbiamo inviato, poi "
                          "effettua il login.");
}

void SignInPagesTest::signInRefused()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, sent);
    QFETCH(bool, confirmed);
    QFETCH(QString, message);
    const TestUser user = m_backend->createUser();
    // Replaced text isn't scanned again, so the @ inside the inserted address does no harm. Rows
    // without the sign, such as the one of blanks, stay as they are.
    email.replace(QStringLiteral("@"), user.email);
    password.replace(QStringLiteral("@"), user.password);
    // Clears the confirmation directly in the table, which turns a ready account into one that
    // still waits for its link.
    if (!confirmed)
        m_backend->sql(QStringLiteral("update auth.users set email_confirmed_at = null where id = $1::uuid"), {user.id});

    find<QLineEdit>(QStringLiteral("login-email"))->setText(email);
    find<QLineEdit>(QStringLiteral("login-password"))->setText(password);
    find<QPushButton>(QStringLiteral("login-submit"))->click();
    // Checked without letting the event loop run in between, so a request that came and went
    // cannot be mistaken for none.
    if (!sent) {
        // Refused before anything leaves: no request, never busy.
        QVERIFY(!m_login->isBusy());
        QCOMPARE(m_login->errorMessage(), message);
    }
    // Holds at once for the rows that were not sent; the others wait here for the server's
    // refusal.
    QTRY_VERIFY_WITH_TIMEOUT(!m_login->isBusy(), kBackendWaitMs);
    QCOMPARE(m_login->errorMessage(), message);
    auto *error = find<Text>(QStringLiteral("login-error"));
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), message);
    // A refusal leaves no session behind, and the button is free for another try.
    QVERIFY(!BackendClient::instance().currentSession());
    QVERIFY(find<QPushButton>(QStringLiteral("login-submit"))->isEnabled());
}

// The password was accepted, then something else failed: the server opened no session (an
// authentication error: its own words), or a later step could not read the company (one
// fixed text, never the failure's details).
void SignInPagesTest::signInFailsAfterThePassword_data()
{
    // True withholds the session, false lets the sign-in through and fails the tables instead.
    QTest::addColumn<bool>("noSession");
    QTest::addColumn<QString>("message");
    QTest::newRow("no session") << true << QStringLiteral("Il server non ha aperto una sessione. Riprova.");
    QTest::newRow("company not readable") << false << QString::fromUtf8("Errore durante l’accesso");
}

void SignInPagesTest::signInFailsAfterThePassword()
{
    QFETCH(bool, noSession);
    QFETCH(QString, message);
    // A company owner, because a successful sign-in of such a user would leave an audit entry, as
    // the first row of passwordSignIn() shows. That gives the zero at the end its meaning.
    const TestUser user = m_backend->createCompany().owner.user;
    // The two switches are opposites, so each row has one cause of failure and its message can be
    // tied to it.
    m_gateway->dropSignInSession = noSession;
    m_gateway->failTables = !noSession;
    find<QLineEdit>(QStringLiteral("login-email"))->setText(user.email);
    find<QLineEdit>(QStringLiteral("login-password"))->setText(user.password);
    find<QPushButton>(QStringLiteral("login-submit"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_login->isBusy(), kBackendWaitMs);
    QCOMPARE(m_login->errorMessage(), message);
    QCOMPARE(find<Text>(QStringLiteral("login-error"))->text(), message);
    QVERIFY(find<QPushButton>(QStringLiteral("login-submit"))->isEnabled());
    m_gateway->failTables = false;
    // A sign-in that failed halfway must not be recorded as one.
    QCOMPARE(loginEvents(user.id), 0);
}

void SignInPagesTest::busySignInLocksTheWaysOut()
{
    const TestUser user = m_backend->createUser();
    find<QLineEdit>(QStringLiteral("login-email"))->setText(user.email);
    find<QLineEdit>(QStringLiteral("login-password"))->setText(user.password);
    find<QPushButton>(QStringLiteral("login-submit"))->click();
    // The checks up to the wait below rely on the reply not having been handled yet, so nothing
    // among them may run the event loop.
    QVERIFY(m_login->isBusy());
    // The name is passed as the failure text, since the line number alone would not tell which
    // button was at fault.
    for (const char *name : {"login-submit", "login-passkey", "login-register", "login-server"})
        QVERIFY2(!find<QPushButton>(QString::fromLatin1(name))->isEnabled(), name);
    // The inputs stay usable during the wait; it is the buttons that are locked.
    QVERIFY(find<QLineEdit>(QStringLiteral("login-email"))->isEnabled());
    QVERIFY(find<QLineEdit>(QStringLiteral("login-password"))->isEnabled());
    // Called directly, past the disabled buttons, so the page itself has to refuse while it is
    // busy. If either call got through, the depth below would be 2 or more.
    m_login->openRegistration();
    m_login->openServerConfiguration();
    QTest::keyClick(find<QLineEdit>(QStringLiteral("login-password")), Qt::Key_Return); // no second sign-in
    QCOMPARE(m_navigator->depth(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_login->isBusy(), kBackendWaitMs);
    // The same four buttons again: what was locked has to be released once the sign-in is over.
    for (const char *name : {"login-submit", "login-passkey", "login-register", "login-server"})
        QVERIFY2(find<QPushButton>(QString::fromLatin1(name))->isEnabled(), name);
}

void SignInPagesTest::passkeyUnavailableShowsSnackBar()
{
    find<QPushButton>(QStringLiteral("login-passkey"))->click();
    // Compares the whole list, so a second message on screen would fail the test as well as a
    // wrong text.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_messages->visibleTexts(),
        QStringList{QStringLiteral("Accesso Passkey non riuscito: Bad state: Autenticatore passkey non disponibile.")},
        kBackendWaitMs);
    // The passkey attempt has a busy state of its own, which must end with the failure so that the
    // button can be used again.
    QVERIFY(!m_login->isPasskeyBusy());
    QVERIFY(find<QPushButton>(QStringLiteral("login-passkey"))->isEnabled());
    QCOMPARE(m_login->errorMessage(), QString()); // the card's error stays untouched
}

void SignInPagesTest::passkeyFailureFollowsTheLanguage()
{
    // The language is changed before the attempt. The sentence around the failure is then English,
    // while the authenticator's own text inside it stays Italian.
    awaitTask(m_locale->setLocale(QStringLiteral("en")));
    find<QPushButton>(QStringLiteral("login-passkey"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        m_messages->visibleTexts(),
        QStringList{QStringLiteral("Passkey sign-in failed: Bad state: Autenticatore passkey non disponibile.")},
        kBackendWaitMs);
}

void SignInPagesTest::accountButtonsShowWholeLabels_data()
{
    QTest::addColumn<QString>("language");
    // True when both buttons are expected on one row, at the same height.
    QTest::addColumn<bool>("sideBySide");
    // A column of QString accepts these plain literals because Qt Test converts them when the row
    // is filled.
    QTest::newRow("italian") << "it" << true;
    QTest::newRow("english") << "en" << true;
    QTest::newRow("french: too long for half a row") << "fr" << false;
}

// The two ways to a new account share a row only while both labels fit whole; else one stands under the other.
void SignInPagesTest::accountButtonsShowWholeLabels()
{
    QFETCH(QString, language);
    QFETCH(bool, sideBySide);
    // Replaces the window from init(), so the buttons are looked up after this call.
    openLogin(QSize(800, 1000));
    awaitTask(m_locale->setLocale(language));
    auto *create = find<QPushButton>(QStringLiteral("login-register"));
    auto *invited = find<QPushButton>(QStringLiteral("login-invited"));
    // Both wait for the layout the language change asks for.
    QTRY_COMPARE(create->y() == invited->y(), sideBySide);
    // Checked in both arrangements: standing one under the other is no excuse for a clipped label.
    for (QPushButton *button : {create, invited}) {
        const auto *label = button->findChild<Text *>();
        // Measures the text in the label's own font against the width it was given. Polled,
        // because the width may still change with the pending layout.
        QTRY_VERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
    }
}

void SignInPagesTest::compactLayout_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("compact");
    // The two rows sit on either side of the limit: 899 is still compact, 900 no longer is.
    QTest::newRow("899 high") << 899 << true;
    QTest::newRow("900 high") << 900 << false;
}

void SignInPagesTest::compactLayout()
{
    QFETCH(int, height);
    QFETCH(bool, compact);
    // The width stays at 1000 in both rows, so the height alone decides the outcome.
    m_window->resize(1000, height);
    QCoreApplication::processEvents();
    QCOMPARE(m_login->isCompact(), compact);
    // Both sizes follow the same switch: logo 88 and wordmark 34 when compact, 148 and 48
    // otherwise.
    QCOMPARE(find<MorvaneLogo>(QStringLiteral("loginLogo"))->logoSize(), compact ? 88.0 : 148.0);
    QCOMPARE(find<MorvaneWordmark>(QStringLiteral("loginWordmark"))->wordmarkSize(), compact ? 34.0 : 48.0);
    // The column never grows past its width, however wide the window.
    m_window->resize(1600, height);
    // Without this the column would still have the width from before the resize.
    QCoreApplication::processEvents();
    // Compared for equality, so at 1600 the column must also reach its limit and not merely stay
    // below it.
    QCOMPARE(find<QWidget>(QStringLiteral("loginColumn"))->width(), LoginPage::kMaxColumnWidth);
}

// At the default window size the page fits without scrolling: its footer is on screen.
void SignInPagesTest::defaultWindowShowsTheWholePage()
{
    // At 720 high the page falls under the 900 limit of compactLayout(), so it is the compact form
    // that has to fit.
    m_window->resize(1280, 720);
    QCoreApplication::processEvents();
    auto *scroll = find<QScrollArea>(QStringLiteral("loginScroll"));
    const QWidget *footer = find<QWidget>(QStringLiteral("loginTomorrow"));
    // The footer's rectangle in the viewport's coordinates. contains() needs the whole of it
    // inside, so a footer cut off by a single pixel fails.
    const QRect shown = QRect(footer->mapTo(scroll->viewport(), QPoint(0, 0)), footer->size());
    QVERIFY2(scroll->viewport()->rect().contains(shown),
             qPrintable(QStringLiteral("footer at %1..%2, viewport %3 high")
                            .arg(shown.top()).arg(shown.bottom()).arg(scroll->viewport()->height())));
    // A maximum of 0 means there is no range to scroll through at all, a stricter demand than the
    // footer being visible.
    QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
}

void SignInPagesTest::cardFitsOnScreen_data()
{
    QTest::addColumn<QSize>("size");
    // The value expected from isShort(), a separate step from isCompact(): 800 high is not short,
    // though 899 already counts as compact.
    QTest::addColumn<bool>("tight");
    QTest::newRow("1280 x 800") << QSize(1280, 800) << false;
    QTest::newRow("800 x 600") << QSize(800, 600) << true;
    QTest::newRow("800 x 560, a title bar taken") << QSize(800, 560) << true;
}

// Opened on a small screen, the sign-in card is whole on screen, its last row included, without
// scrolling for it.
void SignInPagesTest::cardFitsOnScreen()
{
    QFETCH(QSize, size);
    QFETCH(bool, tight);
    // The window is opened at this size instead of being resized to it, because the first display
    // is what matters here.
    openLogin(size);
    QCOMPARE(m_login->isShort(), tight);
    auto *scroll = find<QScrollArea>(QStringLiteral("loginScroll"));
    // The page must not have scrolled itself; otherwise the positions below would prove nothing
    // about the opening view.
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    // The card as a whole and then its server row, so that a failure tells which of them leaves
    // the viewport.
    for (const char *name : {"loginCard", "login-server"}) {
        const QWidget *widget = find<QWidget>(QString::fromLatin1(name));
        const QRect shown = QRect(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        QVERIFY2(scroll->viewport()->rect().contains(shown),
                 qPrintable(QStringLiteral("%1 at %2..%3, viewport %4 high")
                                .arg(QLatin1String(name)).arg(shown.top()).arg(shown.bottom()).arg(scroll->viewport()->height())));
    }
}

void SignInPagesTest::languageChoice_data()
{
    // As with the height, the rows test both sides of a limit: from 700 wide a dialog opens, at
    // 699 a bottom sheet.
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("dialogName");
    // The sheet marks the current language with a check; the dialog has no such label.
    QTest::addColumn<bool>("checkMark");
    QTest::newRow("700 wide: dialog") << 700 << QStringLiteral("languageDialog") << false;
    QTest::newRow("699 wide: bottom sheet") << 699 << QStringLiteral("languageSheet") << true;
}

void SignInPagesTest::languageChoice()
{
    QFETCH(int, width);
    QFETCH(QString, dialogName);
    QFETCH(bool, checkMark);
    m_window->resize(width, 950);
    QCoreApplication::processEvents();
    // Holds because cleanup() has returned the shared controller to Italian.
    QCOMPARE(find<Text>(QStringLiteral("login-language-name"))->text(), QStringLiteral("Italiano"));

    find<QPushButton>(QStringLiteral("login-language"))->click();
    QDialog *dialog = nullptr;
    // The lookup is part of the polled condition, so it is repeated until the dialog exists; the
    // null test comes first and guards isVisible().
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(dialogName)) && dialog->isVisible());
    const QStringList order = {QStringLiteral("language-it"), QStringLiteral("language-en"), QStringLiteral("language-fr"),
                               QStringLiteral("language-de")};
    // The pattern picks the rows by the start of their name and so leaves out other buttons the
    // dialog may have.
    QList<QPushButton *> rows = dialog->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^language-")));
    // findChildren() knows nothing of positions on screen. Sorting by height compares the order
    // the user sees, not the one in which the rows were made.
    std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    QStringList shown;
    for (QPushButton *row : rows)
        shown.append(row->objectName());
    QCOMPARE(shown, order);
    const QList<QLabel *> checks = dialog->findChildren<QLabel *>(QStringLiteral("languageCheck"));
    // Exactly one check in the sheet, sitting in the row of the language in use, and none in the
    // dialog.
    QCOMPARE(checks.size(), checkMark ? 1 : 0);
    if (checkMark)
        QCOMPARE(checks.first()->parentWidget()->objectName(), QStringLiteral("language-it"));

    dialog->findChild<QPushButton *>(QStringLiteral("language-en"))->click();
    // First the controller has to take the choice, then the page still on screen has to translate
    // itself without being reopened.
    QTRY_COMPARE(m_locale->languageCode(), QStringLiteral("en"));
    QTRY_COMPARE(find<Text>(QStringLiteral("loginTitle"))->text(), QStringLiteral("Sign in to your account"));
    QCOMPARE(find<Text>(QStringLiteral("login-language-name"))->text(), QStringLiteral("English"));
}

void SignInPagesTest::serverRowOpensServerPageWithConfiguration()
{
    QCOMPARE(find<Text>(QStringLiteral("login-server-name"))->text(), m_configuration.displayName());
    find<QPushButton>(QStringLiteral("login-server"))->click();
    auto *page = qobject_cast<ServerConfigurationPage *>(m_navigator->currentPage());
    QVERIFY(page);
    // The page must receive the configuration the sign-in page was built with, compared as a whole
    // and not just by its label.
    QCOMPARE(page->configuration(), m_configuration);
}

void SignInPagesTest::registrationValidation_data()
{
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    // The rows also fix the order of the rules: required fields first, then the length of the
    // password, then the confirmation. Each row breaks one rule and expects that rule's sentence.
    const QString required = QStringLiteral("Compila i campi obbligatori: nome, cognome, email, nome attività e password.");
    const QString tooShort = QStringLiteral("La password deve contenere almeno 8 caratteri.");
    const QString mismatch = QStringLiteral("Le password non coincidono.");
    QTest::newRow("first name of blanks") << QStringLiteral("   ") << QStringLiteral("abcdefgh") << QStringLiteral("abcdefgh") << required;
    QTest::newRow("no password") << QStringLiteral("Lia") << QString() << QString() << required;
    QTest::newRow("7 characters") << QStringLiteral("Lia") << QStringLiteral("abcdefg") << QStringLiteral("abcdefg") << tooShort;
    // An empty confirmation isn't reported as a missing field, so the required list leaves it out.
    QTest::newRow("empty confirmation fails as mismatch") << QStringLiteral("Lia") << QStringLiteral("abcdefgh") << QString() << mismatch;
    // Eight blanks count as a password that is present and long enough. The confirmation has
    // seven, so the third rule refuses it; with trimming, the first rule would have done so.
    QTest::newRow("8 blanks pass the first two rules") << QStringLiteral("Lia") << QStringLiteral("        ") << QStringLiteral("       ") << mismatch;
    QTest::newRow("confirmation compared exactly") << QStringLiteral("Lia") << QStringLiteral("abcdefgh") << QStringLiteral("abcdefgh ") << mismatch;
}

void SignInPagesTest::registrationValidation()
{
    QFETCH(QString, firstName);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    RegistrationPage *page = openRegistration();
    QVERIFY(page);
    // A new address for each row, so that the search at the end can't find an account from an
    // earlier one.
    const QString email = TestBackend::uniqueEmail(QStringLiteral("reg"));
    fillRegistration(email, password, confirmation);
    // Overwrites the name typed by fillRegistration(), which is the same for each caller.
    find<QLineEdit>(QStringLiteral("registration-first-name"))->setText(firstName);
    find<QPushButton>(QStringLiteral("registration-submit"))->click();
    // Refused before anything is sent.
    QVERIFY(!page->isBusy());
    QCOMPARE(page->errorMessage(), message);
    QCOMPARE(find<Text>(QStringLiteral("registration-error"))->text(), message);
    QVERIFY(find<Text>(QStringLiteral("registration-error"))->isVisible());
    // Asks the backend itself: no account may exist, whatever the page claims.
    QCOMPARE(userIdOf(email), QString());
}

void SignInPagesTest::registrationWithSessionOpensTheCompany()
{
    RegistrationPage *page = openRegistration();
    QVERIFY(page);
    QVERIFY(!page->fiscalSectionOpen());
    find<QPushButton>(QStringLiteral("registration-fiscal-toggle"))->click();
    QVERIFY(page->fiscalSectionOpen());
    // Mixed case on purpose: it is typed in capitals with a trailing blank, and the account is
    // then looked up in lower case.
    const QString email = TestBackend::uniqueEmail(QStringLiteral("Reg.Session"));
    // The blanks in the password belong to it, at the edges as well as in the middle. The tax code
    // is typed with blanks, a dash, a dot and small letters, and has to come out clean below.
    fillRegistration(email.toUpper() + QStringLiteral(" "), QStringLiteral("  pass word "), QStringLiteral("  pass word "),
                     QStringLiteral(" rss-mra.80a01 h501u "));
    find<QPushButton>(QStringLiteral("registration-submit"))->click();
    // Checked before the event loop runs again, so the button is known to be locked from the first
    // moment.
    QVERIFY(page->isBusy());
    QVERIFY(!find<QPushButton>(QStringLiteral("registration-submit"))->isEnabled());

    // Back to the root chain, signed in as the new owner.
    QTRY_COMPARE_WITH_TIMEOUT(m_navigator->depth(), 1, 15000);
    QVERIFY(BackendClient::instance().currentSession());
    const QString userId = userIdOf(email.toLower());
    QVERIFY(!userId.isEmpty());
    QCOMPARE(BackendClient::instance().currentUser()->id, userId);
    const QList<QJsonObject> users =
        m_backend->sql(QStringLiteral("select raw_user_meta_data::text as meta from auth.users where id = $1::uuid"), {userId});
    const QJsonObject meta = parseObject(users[0].value(QLatin1String("meta")).toString());
    QCOMPARE(meta.value(QLatin1String("first_name")).toString(), QStringLiteral("Lia"));
    // From " rss-mra.80a01 h501u ": the blanks, the dash and the dot are dropped and the letters
    // raised.
    QCOMPARE(meta.value(QLatin1String("tax_code")).toString(), QStringLiteral("RSSMRA80A01H501U"));
    // Stricter than it looks: a missing key yields an undefined value, for which isNull() is
    // false. The key has to be present and hold null.
    QVERIFY(meta.value(QLatin1String("vat_number")).isNull());
    // Counts active memberships as owner in active companies, so one that is merely prepared would
    // not satisfy it.
    const QList<QJsonObject> owned = m_backend->sql(
        QStringLiteral("select c.name from public.company_members m join public.companies c on c.id = m.company_id"
                       " where m.user_id = $1::uuid and m.role = 'owner' and m.active and c.active"),
        {userId});
    QCOMPARE(owned.size(), 1);
    // fillRegistration() made up the name, so the company is compared with what the sign-up itself
    // stored.
    QCOMPARE(owned[0].value(QLatin1String("name")).toString(), meta.value(QLatin1String("company_name")).toString());
}

void SignInPagesTest::registrationWithoutSessionThenFirstSignInMakesTheCompany()
{
    // The sign-up is to be answered as by a server that asks for a confirmation first, so no
    // session comes with it.
    m_gateway->requireConfirmation = true;
    // As a backend that waits for the confirmation: the new address is not confirmed yet.
    m_gateway->onSignUp = [this](const QString &userId) {
        m_backend->sql(QStringLiteral("update auth.users set email_confirmed_at = null where id = $1::uuid"), {userId});
    };
    RegistrationPage *page = openRegistration();
    QVERIFY(page);
    const QString email = TestBackend::uniqueEmail(QStringLiteral("Reg.Mail"));
    const QString typed = QStringLiteral(" ") + email.toUpper() + QStringLiteral(" ");
    fillRegistration(typed, QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh"));
    // Enter in the first field submits the form, as it does on the sign-in page.
    QTest::keyClick(find<QLineEdit>(QStringLiteral("registration-first-name")), Qt::Key_Return);

    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("registrationConfirmationDialog")))
                && dialog->isVisible());
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("confirmationTitle"))->text(), QStringLiteral("Controlla la tua email"));
    const QString text = dialog->findChild<Text *>(QStringLiteral("confirmationMessage"))->text();
    // The message shows the address without its surrounding blanks but in the capitals it was
    // typed in, while the account is stored in lower case.
    QVERIFY2(text.startsWith(QStringLiteral("Abbiamo inviato un link di conferma a ") + email.toUpper()
                             + QStringLiteral(". Dopo aver confermato")),
             qPrintable(text));
    QVERIFY(!BackendClient::instance().currentSession());
    // The page stays busy behind the dialog, so the form cannot be sent a second time while the
    // message is open.
    QVERIFY(page->isBusy());
    const QString userId = userIdOf(email.toLower());
    QVERIFY(!userId.isEmpty());
    // No membership of any kind yet: the company has to wait for the first sign-in.
    QCOMPARE(m_backend->sql(QStringLiteral("select 1 from public.company_members where user_id = $1::uuid"), {userId}).size(), 0);

    QTest::keyClick(dialog, Qt::Key_Escape); // only "Va bene" closes it
    QVERIFY(dialog->isVisible());
    dialog->findChild<QPushButton *>(QStringLiteral("confirmationOk"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_navigator->depth(), 1, kBackendWaitMs);
    // The sign-in page is the same object as before, so m_login can be used below without opening
    // a new one.
    QCOMPARE(m_navigator->currentPage(), m_login);

    // The user confirms the address, then signs in for the first time: the company is made then.
    m_backend->sql(QStringLiteral("update auth.users set email_confirmed_at = now() where id = $1::uuid"), {userId});
    find<QLineEdit>(QStringLiteral("login-email"))->setText(email);
    find<QLineEdit>(QStringLiteral("login-password"))->setText(QStringLiteral("abcdefgh"));
    find<QPushButton>(QStringLiteral("login-submit"))->click();
    // A longer limit than for a plain sign-in, because this one also makes the company.
    QTRY_VERIFY_WITH_TIMEOUT(!m_login->isBusy(), 15000);
    QCOMPARE(m_login->errorMessage(), QString());
    const QList<QJsonObject> owned = m_backend->sql(
        QStringLiteral("select company_id::text from public.company_members where user_id = $1::uuid and role = 'owner'"),
        {userId});
    QCOMPARE(owned.size(), 1);
    // The sign-in is recorded although the company did not exist when it began, so the entry has
    // to come after the company is made.
    QCOMPARE(loginEvents(userId), 1);
    // Looks at this user's events in the new company whatever their type, and finds exactly one.
    QCOMPARE(m_backend
                 ->sql(QStringLiteral("select 1 from public.audit_events where actor_user_id = $1::uuid and company_id = $2::uuid"),
                       {userId, owned[0].value(QLatin1String("company_id")).toString()})
                 .size(),
             1);
}

void SignInPagesTest::registrationRefusedKeepsTheInputs()
{
    const TestUser existing = m_backend->createUser();
    RegistrationPage *page = openRegistration();
    QVERIFY(page);
    // The form is valid in itself, so it passes the page's own rules and is refused by the server.
    fillRegistration(existing.email, QStringLiteral("abcdefgh"), QStringLiteral("abcdefgh"));
    find<QPushButton>(QStringLiteral("registration-submit"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), kBackendWaitMs);
    QCOMPARE(page->errorMessage(), QStringLiteral("Esiste già un account con questa email. Accedi con la tua password."));
    QVERIFY(find<QPushButton>(QStringLiteral("registration-submit"))->isEnabled());
    // After a refusal the user corrects the address and goes on; the password must not have to be
    // typed again either.
    QCOMPARE(find<QLineEdit>(QStringLiteral("registration-email"))->text(), existing.email);
    QCOMPARE(find<QLineEdit>(QStringLiteral("registration-password"))->text(), QStringLiteral("abcdefgh"));
    QCOMPARE(m_navigator->currentPage(), page);
    QVERIFY(!BackendClient::instance().currentSession());
}

// An invited technician creates an account of their own: no company of their own is made, not at
void SignInPagesTest::registrationIntroInTheLanguage_data()
{
    QTest::addColumn<QString>("opener");
    // The original sentence, which serves as the text that must not appear in the other languages.
    QTest::addColumn<QString>("italian");
    QTest::newRow("new company") << "login-register"
                                 << "Per iniziare bastano i dati essenziali. Partita IVA, codice fiscale, indirizzo, PEC, SDI, "
                                    "logo e gli altri dati potranno essere completati successivamente dal profilo Azienda.";
    QTest::newRow("invited") << "login-invited"
                             << "Usa l’indirizzo email a cui è arrivato l’invito. Dopo il primo accesso potrai accettarlo ed "
                                "entrare nell’azienda che ti ha invitato; nessuna nuova azienda viene creata.";
}

// The page's intro goes through the translation like its heading; only the plain inputs' labels stay Italian.
void SignInPagesTest::registrationIntroInTheLanguage()
{
    QFETCH(QString, opener);
    QFETCH(QString, italian);
    // Both passes use the same window, so each has to leave the navigator on the sign-in page for
    // the next one to find its button.
    for (const QString &language : {QStringLiteral("de"), QStringLiteral("en")}) {
        awaitTask(m_locale->setLocale(language));
        find<QPushButton>(opener)->click();
        QVERIFY(qobject_cast<RegistrationPage *>(m_navigator->currentPage()));
        const QString shown = find<QLabel>(QStringLiteral("registrationIntro"))->text();
        // Doesn't fix the wording of the translation: it is enough that there is a text and that
        // it isn't the Italian one.
        QVERIFY2(!shown.isEmpty() && shown != italian, qPrintable(language + QStringLiteral(": ") + shown));
        m_navigator->pop();
        // The next pass clicks on the sign-in page, so the return has to be complete first.
        QTRY_VERIFY(m_navigator->currentPage() == m_login);
    }
}

// the sign-up and not at the first sign-in after the confirmation.
void SignInPagesTest::invitedAccountGetsNoCompany()
{
    // The confirmation path is chosen because it has two moments at which a company could be made,
    // the sign-up and the first sign-in, and both are checked.
    m_gateway->requireConfirmation = true;
    m_gateway->onSignUp = [this](const QString &userId) {
        m_backend->sql(QStringLiteral("update auth.users set email_confirmed_at = null where id = $1::uuid"), {userId});
    };
    find<QPushButton>(QStringLiteral("login-invited"))->click();
    auto *page = qobject_cast<RegistrationPage *>(m_navigator->currentPage());
    QVERIFY(page);
    // The same page class serves both ways in; the purpose tells them apart and hides the
    // company's fields.
    QCOMPARE(page->purpose(), RegistrationPage::Purpose::Invitation);
    QVERIFY(!find<QLineEdit>(QStringLiteral("registration-company"))->isVisible());
    QVERIFY(!find<QPushButton>(QStringLiteral("registration-fiscal-toggle"))->isVisible());

    const QString email = TestBackend::uniqueEmail(QStringLiteral("Invited"));
    // fillRegistration() isn't used here, as it types into the company field, which is hidden for
    // an invitation.
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("registration-first-name")), QStringLiteral("Ada"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("registration-last-name")), QStringLiteral("Neri"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("registration-email")), email);
    find<QLineEdit>(QStringLiteral("registration-password"))->setText(QStringLiteral("abcdefgh"));
    find<QLineEdit>(QStringLiteral("registration-password-confirm"))->setText(QStringLiteral("abcdefgh"));
    find<QPushButton>(QStringLiteral("registration-submit"))->click();

    QDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = m_window->findChild<QDialog *>(QStringLiteral("registrationConfirmationDialog")))
                                 && dialog->isVisible(),
                             kBackendWaitMs);
    // The whole text is compared, up to the full stop: the sentence about what follows, which a
    // new company's message carries on with, must be absent. What comes next stands in a label of
    // its own.
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("confirmationMessage"))->text(),
             QStringLiteral("Abbiamo inviato un link di conferma a ") + email + QLatin1Char('.'));
    QVERIFY(dialog->findChild<Text *>(QStringLiteral("confirmationNext")));
    const QString userId = userIdOf(email.toLower());
    QVERIFY(!userId.isEmpty());
    const QList<QJsonObject> users =
        m_backend->sql(QStringLiteral("select raw_user_meta_data::text as meta from auth.users where id = $1::uuid"), {userId});
    const QJsonObject meta = parseObject(users[0].value(QLatin1String("meta")).toString());
    QCOMPARE(meta.value(QLatin1String("first_name")).toString(), QStringLiteral("Ada"));
    // The key must be missing altogether, not merely false. The sign-up of an invited account may
    // not carry it.
    QVERIFY(!meta.contains(QLatin1String("onboarding_self_signup")));
    dialog->findChild<QPushButton *>(QStringLiteral("confirmationOk"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_navigator->depth(), 1, kBackendWaitMs);

    // Confirmed, then the first sign-in: still no company of its own, and no error either.
    m_backend->sql(QStringLiteral("update auth.users set email_confirmed_at = now() where id = $1::uuid"), {userId});
    find<QLineEdit>(QStringLiteral("login-email"))->setText(email);
    find<QLineEdit>(QStringLiteral("login-password"))->setText(QStringLiteral("abcdefgh"));
    find<QPushButton>(QStringLiteral("login-submit"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_login->isBusy(), kBackendWaitMs);
    QCOMPARE(m_login->errorMessage(), QString());
    QVERIFY(BackendClient::instance().currentSession());
    // Counts memberships of any role, active or not, so the first sign-in may not leave even an
    // unused one.
    QCOMPARE(m_backend->sql(QStringLiteral("select 1 from public.company_members where user_id = $1::uuid"), {userId}).size(), 0);
}

void SignInPagesTest::passwordEyeTogglesItsInputs_data()
{
    QTest::addColumn<bool>("registration");
    QTest::addColumn<QString>("eye");
    // The inputs that one action is expected to switch together.
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("sign-in") << false << QStringLiteral("login-password-visibility") << QStringList{QStringLiteral("login-password")};
    QTest::newRow("registration: both inputs together")
        << true << QStringLiteral("registration-password-visibility")
        << QStringList{QStringLiteral("registration-password"), QStringLiteral("registration-password-confirm")};
}

void SignInPagesTest::passwordEyeTogglesItsInputs()
{
    QFETCH(bool, registration);
    QFETCH(QString, eye);
    QFETCH(QStringList, fields);
    // The two page classes are unrelated to each other, so one branch is cast to the common base
    // to give the expression a type.
    QWidget *page = registration ? static_cast<QWidget *>(openRegistration()) : m_login;
    QVERIFY(page);
    // Searched under the page itself, since the sign-in page stays in the same window while the
    // registration page is open.
    auto *action = page->findChild<QAction *>(eye);
    QVERIFY(action);
    // Reads the inputs afresh at each call, so the three comparisons below see the state of the
    // moment.
    const auto modes = [&] {
        QList<QLineEdit::EchoMode> result;
        for (const QString &field : fields)
            result.append(find<QLineEdit>(field)->echoMode());
        return result;
    };
    // Builds a list with one entry per input, so a single input that fails to follow makes the
    // comparison fail. The sequence is hidden, shown, hidden again.
    QCOMPARE(modes(), QList<QLineEdit::EchoMode>(fields.size(), QLineEdit::Password));
    action->trigger();
    QCOMPARE(modes(), QList<QLineEdit::EchoMode>(fields.size(), QLineEdit::Normal));
    action->trigger();
    QCOMPARE(modes(), QList<QLineEdit::EchoMode>(fields.size(), QLineEdit::Password));
}

// Pictures of the pages for a look by eye, each taken once the page shows what it is named after.
void SignInPagesTest::screenshots()
{
    const struct
    {
        QSize size;
        const char *loginFile;
        // Null where no picture of the registration page is wanted for that size.
        const char *registrationFile;
    } shots[] = {{QSize(1280, 1000), "morvane_login", "morvane_registration"},
                 {QSize(1280, 760), "morvane_login_compact", nullptr},
                 {QSize(520, 900), "morvane_login_narrow", "morvane_registration_narrow"}};
    for (const auto &shot : shots) {
        // A new window for each size, which also returns from the registration page opened in the
        // previous round.
        openLogin(shot.size);
        find<QLineEdit>(QStringLiteral("login-email"))->setText(QStringLiteral("mario.rossi@example.com"));
        find<QLineEdit>(QStringLiteral("login-password"))->setText(QStringLiteral("segreto"));
        QVERIFY(find<QLineEdit>(QStringLiteral("login-email"))->isVisible());
        QVERIFY(find<QLineEdit>(QStringLiteral("login-password"))->isVisible());
        QVERIFY(saveScreenshot(m_window.get(), QString::fromLatin1(shot.loginFile)));
        if (shot.registrationFile) {
            RegistrationPage *page = openRegistration();
            QVERIFY(page);
            find<QPushButton>(QStringLiteral("registration-fiscal-toggle"))->click();
            // The form is still empty, so the click is refused by the rule on required fields and
            // no account is made.
            find<QPushButton>(QStringLiteral("registration-submit"))->click();
            // Lets the opened section and the error take their place before the picture is taken.
            QCoreApplication::processEvents();
            // Refused before sending: the picture shows the form with its error.
            QVERIFY(!page->errorMessage().isEmpty());
            QVERIFY(find<Text>(QStringLiteral("registration-error"))->isVisible());
            QVERIFY(saveScreenshot(m_window.get(), QString::fromLatin1(shot.registrationFile)));
        }
    }
    // At 520 wide the choice of language opens as the bottom sheet, being under the 700 limit of
    // languageChoice().
    openLogin(QSize(520, 800));
    find<QPushButton>(QStringLiteral("login-language"))->click();
    QDialog *sheet = nullptr;
    QTRY_VERIFY((sheet = m_window->findChild<QDialog *>(QStringLiteral("languageSheet"))) && sheet->isVisible());
    QVERIFY(saveScreenshot(sheet, QStringLiteral("morvane_language_sheet")));
    // Closes the sheet without a choice, so the language stays as it was.
    sheet->reject();
}

// The class with Q_OBJECT is defined in this source and not in a header, so the code moc generates
// for it has to be included below, after the class.
MORVANE_TEST_MAIN(SignInPagesTest)
#include "signin_pages_test.moc"
