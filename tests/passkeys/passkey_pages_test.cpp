/*
 * Drives the passkey widgets against a test backend and a software authenticator, then reads the
 * outcome from the widget tree by object name and from the database by SQL. One backend, one
 * preferences store and one Italian locale serve the whole run, while each test gets its own user,
 * authenticator and window. The usual path is to register a passkey, open the page, act through
 * its menu and dialogs, then wait. Waiting is done by polling, since requests finish through the
 * event loop.
 */
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/software_passkeys.h"
#include "support/screenshots.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/configuration/backend_configuration.h"
#include "pages/signin/login_page.h"
#include "pages/signin/mobile_passkey_offer.h"
#include "pages/account/passkey_management_page.h"
#include "platform/platform.h"
#include "services/session/passkey_service.h"
#include "theme/morvane_theme.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

class PasskeyPagesTest final : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        // The expected card dates are literals in Rome time, so the zone must not come from the
        // machine. It has to be set before anything converts to local time.
        qputenv("TZ", "Europe/Rome");
    }

private slots:
    // Qt Test runs initTestCase() once, and init() and cleanup() around each test function, and
    // again around each data row of the login test.
    void initTestCase();
    void init();
    void cleanup();

    void page_showsEmptyListThenErrorThenCards();
    void rename_blankNameOfferedAsPasskeyAndStored();
    void rename_blankInputCannotBeSavedAndNameIsTrimmed();
    void remove_confirmedRemovesCancelledKeeps();
    void failedRename_keepsListAndShowsFixedText();
    void pullToRefresh_whileBusy_doesNothing();
    void loginWithPasskey_signsInOrShowsSnackBar_data();
    void loginWithPasskey_signsInOrShowsSnackBar();
    void mobileOffer_onDesktop_onlyShowsChild();

private:
    PasskeyManagementPage *openPage();
    QString registerPasskey(SoftwarePasskeys &authenticator);
    QDialog *waitForDialog(const QString &name);
    QStringList cardTitles() const;
    QStringList cardSubtitles() const;
    void chooseFromMenu(const QString &passkeyId, const QString &action);
    QString storedName(const QString &passkeyId);

    // Members are destroyed in reverse order: the window goes before the authenticator, the locale
    // scope before the controller it points to, and the backend last.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<AppLocaleController> m_locale;
    std::unique_ptr<AppLocaleScope> m_localeScope;
    std::unique_ptr<SoftwarePasskeys> m_authenticator;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window through its layout, so the pointer is valid only from init() to
    // cleanup().
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
    // Assigned only in openPage(). The card and menu helpers read it, so a test has to call
    // openPage() before them.
    PasskeyManagementPage *m_page = nullptr;
    TestUser m_user;
};

void PasskeyPagesTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_preferences = std::make_unique<FakePreferences>();
    // Platform gets a bare pointer and the fixture keeps ownership, so the store has to live as
    // long as the tests run.
    Platform::setPreferences(m_preferences.get());
    m_locale = std::make_unique<AppLocaleController>(QStringLiteral("it"));
    m_localeScope = std::make_unique<AppLocaleScope>(m_locale.get());
    // Has to finish before init(), which signs in through BackendClient::instance(). That one
    // client is shared by all tests here, so sessions must be ended between them.
    awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
}

void PasskeyPagesTest::init()
{
    m_authenticator = std::make_unique<SoftwarePasskeys>();
    // registerPasskey() is handed this same object by the tests, so a passkey made through the
    // helper can later answer the login page, which finds its authenticator through Platform.
    Platform::setPasskeys(m_authenticator.get());
    m_user = m_backend->createUser();
    m_backend->signIn(BackendClient::instance(), m_user.email, m_user.password);
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::dark().applyTo(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    m_messages = new MessageHost(m_window.get());
    m_window->resize(520, 640);
    // QWidget::isVisible() is true only when the ancestors are shown too, so the visibility checks
    // in the tests depend on this call.
    m_window->show();
}

void PasskeyPagesTest::cleanup()
{
    // The window goes first, so no page is left to react to the sign-out or to reach for the
    // authenticator that is withdrawn below.
    m_window.reset();
    // The refused rows of the login test end without a session, and then there is nothing to sign
    // out of.
    if (BackendClient::instance().currentSession())
        awaitTask(BackendClient::instance().signOut());
    // The next init() replaces the authenticator and destroys the old one; clearing the pointer
    // keeps Platform from holding a dead object meanwhile.
    Platform::setPasskeys(nullptr);
}

// Shows a new page and returns once its first load has ended, well or badly. It stops with
// qFatal() because the QVERIFY family expands to a plain return, which does not compile in a
// function with a result. A load longer than 10 seconds therefore ends the whole run, not just one
// test.
PasskeyManagementPage *PasskeyPagesTest::openPage()
{
    m_page = new PasskeyManagementPage;
    m_navigator->setFirstPage(m_page);
    if (!QTest::qWaitFor([this] { return !m_page->isLoading(); }, 10000))
        qFatal("the passkey list did not load");
    // Delivers events posted at the end of the load, such as layout requests, before the test
    // looks at the widgets.
    QCoreApplication::processEvents();
    return m_page;
}

// Registers for the user signed in on the shared client and returns the id that the SQL statements
// and the cards use. The name passed does not become the stored name: a passkey fresh from here is
// shown as "Passkey".
QString PasskeyPagesTest::registerPasskey(SoftwarePasskeys &authenticator)
{
    PasskeyService service(BackendClient::instance(), authenticator);
    return awaitTask(service.registerPasskey(QStringLiteral("Morvane Desktop"))).id();
}

// Polls for up to 5 seconds. The search covers descendants of the window only, and visibility is
// checked as well because a dialog can be in the tree before it is shown. The pointer is borrowed
// and should not be used after the dialog closes.
QDialog *PasskeyPagesTest::waitForDialog(const QString &name)
{
    QDialog *dialog = nullptr;
    const auto found = [&] {
        dialog = m_window->findChild<QDialog *>(name);
        return dialog && dialog->isVisible();
    };
    if (!QTest::qWaitFor(found, 5000))
        qFatal("no dialog %s", qPrintable(name));
    return dialog;
}

// Titles come in the order of the widget tree, so comparing with a literal list checks the number
// and order of the cards along with their text.
QStringList PasskeyPagesTest::cardTitles() const
{
    QStringList titles;
    for (const Text *title : m_page->findChildren<Text *>(QStringLiteral("passkeyTitle")))
        titles << title->text();
    return titles;
}

QStringList PasskeyPagesTest::cardSubtitles() const
{
    QStringList subtitles;
    for (const Text *subtitle : m_page->findChildren<Text *>(QStringLiteral("passkeySubtitle")))
        subtitles << subtitle->text();
    return subtitles;
}

// Through the card's own menu, as the user picks the entry.
void PasskeyPagesTest::chooseFromMenu(const QString &passkeyId, const QString &action)
{
    // Finds the card by its "passkeyId" property and the entry by its data, so neither depends on
    // translated text. The action is triggered without opening the popup. The menu button must be
    // enabled, which it is not while the page is busy.
    for (QWidget *card : m_page->findChildren<QWidget *>(QStringLiteral("passkeyCard"))) {
        if (card->property("passkeyId").toString() != passkeyId)
            continue;
        auto *button = card->findChild<QToolButton *>(QStringLiteral("passkeyMenu"));
        QVERIFY(button->isEnabled());
        for (QAction *entry : button->menu()->actions())
            if (entry->data().toString() == action)
                entry->trigger();
        return;
    }
    QFAIL("no card for the passkey");
}

// Reads past the page, straight from the table. A stored name, a row without a name and a missing
// row give three different results, so a removed passkey cannot be mistaken for an unnamed one.
QString PasskeyPagesTest::storedName(const QString &passkeyId)
{
    const auto rows = m_backend->sql(QStringLiteral("select coalesce(friendly_name, '<null>') as name from auth.passkeys where id = $1::uuid"),
                                     {passkeyId});
    return rows.isEmpty() ? QStringLiteral("<gone>") : rows.first()[QStringLiteral("name")].toString();
}

void PasskeyPagesTest::page_showsEmptyListThenErrorThenCards()
{
    openPage();
    QVERIFY(m_page->findChild<Text *>(QStringLiteral("passkeyEmpty"))->isVisible());
    QCOMPARE(m_page->findChild<Text *>(QStringLiteral("passkeyEmpty"))->text(), QStringLiteral("Nessuna passkey registrata."));

    const QString office = registerPasskey(*m_authenticator);
    // A second authenticator, because WebAuthn registration options can exclude one that already
    // holds a credential of the same user.
    SoftwarePasskeys phone;
    const QString fresh = registerPasskey(phone);
    // Fixed times replace those written by the service so the subtitles can be compared as
    // literals. This passkey gets a name and a last use, the other gets neither, which covers both
    // forms of title and subtitle.
    m_backend->sql(QStringLiteral("update auth.passkeys set friendly_name = 'Ufficio', created_at = '2024-03-01 23:30+00', "
                                  "last_used_at = '2024-04-10 08:00+00' where id = $1::uuid"),
                   {office});
    m_backend->sql(QStringLiteral("update auth.passkeys set created_at = '2024-05-02 10:00+00' where id = $1::uuid"), {fresh});

    // A session the service no longer accepts: the load fails with the page's fixed text.
    m_backend->sql(QStringLiteral("delete from auth.sessions where user_id = $1::uuid"), {m_user.id});
    // QTRY_VERIFY tests its condition before waiting, so the next line relies on the refresh
    // raising isLoading() before it returns.
    m_page->pullToRefresh();
    QTRY_VERIFY(!m_page->isLoading());
    QCOMPARE(m_page->findChild<Text *>(QStringLiteral("passkeyError"))->text(), QStringLiteral("Impossibile caricare le passkey. Riprova."));
    QVERIFY(cardTitles().isEmpty());

    // Only the session rows were deleted, so a new sign-in finds both passkeys still there for the
    // retry.
    m_backend->signIn(BackendClient::instance(), m_user.email, m_user.password);
    m_page->findChild<QPushButton *>(QStringLiteral("passkeyRetry"))->click();
    QTRY_VERIFY(!m_page->isLoading());
    // findChild() also returns hidden widgets, so this demands that the error text is gone from
    // the tree, not merely hidden.
    QVERIFY(!m_page->findChild<Text *>(QStringLiteral("passkeyError")));
    QCOMPARE(cardTitles(), (QStringList{QStringLiteral("Ufficio"), QStringLiteral("Passkey")}));
    // 23:30 UTC on 1 March is 2 March in Rome.
    QCOMPARE(cardSubtitles(), (QStringList{QStringLiteral("Creata il 02/03/2024\nUltimo accesso: 10/04/2024"),
                                          QStringLiteral("Creata il 02/05/2024\nNon ancora utilizzata")}));
    QCoreApplication::processEvents();
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("morvane_passkey_management")));
}

void PasskeyPagesTest::rename_blankNameOfferedAsPasskeyAndStored()
{
    const QString id = registerPasskey(*m_authenticator);
    // Three spaces are neither null nor empty, yet count as no name: the card and the dialog both
    // offer "Passkey". Saving without typing then stores that word for real.
    m_backend->sql(QStringLiteral("update auth.passkeys set friendly_name = '   ' where id = $1::uuid"), {id});
    openPage();
    QCOMPARE(cardTitles(), QStringList{QStringLiteral("Passkey")});
    chooseFromMenu(id, QStringLiteral("rename"));
    QDialog *dialog = waitForDialog(QStringLiteral("renamePasskeyDialog"));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("passkeyName"))->text(), QStringLiteral("Passkey"));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("passkeyName"))->maxLength(), 64);
    dialog->findChild<QPushButton *>(QStringLiteral("Salva"))->click();
    QTRY_COMPARE(m_messages->visibleTexts(), QStringList{QStringLiteral("Nome aggiornato.")});
    // Waits for both flags, so that neither the request nor a reload is still running when the row
    // is read.
    QTRY_VERIFY(!m_page->isLoading() && !m_page->isBusy());
    QCOMPARE(storedName(id), QStringLiteral("Passkey"));
}

void PasskeyPagesTest::rename_blankInputCannotBeSavedAndNameIsTrimmed()
{
    const QString id = registerPasskey(*m_authenticator);
    openPage();
    chooseFromMenu(id, QStringLiteral("rename"));
    QDialog *dialog = waitForDialog(QStringLiteral("renamePasskeyDialog"));
    auto *input = dialog->findChild<QLineEdit *>(QStringLiteral("passkeyName"));
    input->setText(QStringLiteral("    "));
    dialog->findChild<QPushButton *>(QStringLiteral("Salva"))->click();
    // Gives a closing dialog or a started request the chance to show itself before the two
    // negative checks. Whether the button is disabled or its click is ignored makes no difference
    // here.
    QCoreApplication::processEvents();
    QVERIFY(dialog->isVisible());
    QVERIFY(!m_page->isBusy());
    input->setText(QStringLiteral("  Casa  "));
    // The counter measures the text as typed: two spaces, four letters and two spaces make 8.
    // Trimming comes later, so only the four letters are stored.
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("passkeyNameCounter"))->text(), QStringLiteral("8/64"));
    dialog->findChild<QPushButton *>(QStringLiteral("Salva"))->click();
    // The title is part of the condition because the two flags alone could already be clear before
    // the rename has begun.
    QTRY_VERIFY(!m_page->isLoading() && !m_page->isBusy() && cardTitles() == QStringList{QStringLiteral("Casa")});
    QCOMPARE(storedName(id), QStringLiteral("Casa"));
}

void PasskeyPagesTest::remove_confirmedRemovesCancelledKeeps()
{
    const QString id = registerPasskey(*m_authenticator);
    m_backend->sql(QStringLiteral("update auth.passkeys set friendly_name = 'Ufficio' where id = $1::uuid"), {id});
    openPage();

    chooseFromMenu(id, QStringLiteral("remove"));
    QDialog *dialog = waitForDialog(QStringLiteral("removePasskeyDialog"));
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("confirmText"))->text(),
             QStringLiteral("Rimuovere \"Ufficio\"? Non potrai più usarla per accedere a Morvane. Assicurati di avere "
                            "un altro metodo di accesso."));
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(), QStringLiteral("Rimuovi"));
    dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    // The dialog must have left the tree before the second round, or waitForDialog() could find
    // the cancelled one under the same name.
    QTRY_VERIFY(!m_window->findChild<QDialog *>(QStringLiteral("removePasskeyDialog")));
    QVERIFY(!m_page->isBusy());
    QCOMPARE(storedName(id), QStringLiteral("Ufficio"));

    chooseFromMenu(id, QStringLiteral("remove"));
    waitForDialog(QStringLiteral("removePasskeyDialog"))
        ->findChild<QPushButton *>(QStringLiteral("confirmButton"))
        ->click();
    QTRY_COMPARE(m_messages->visibleTexts(), QStringList{QStringLiteral("Passkey rimossa.")});
    QTRY_VERIFY(!m_page->isLoading() && !m_page->isBusy());
    QVERIFY(m_page->findChild<Text *>(QStringLiteral("passkeyEmpty")));
    QCOMPARE(storedName(id), QStringLiteral("<gone>"));
}

void PasskeyPagesTest::failedRename_keepsListAndShowsFixedText()
{
    const QString id = registerPasskey(*m_authenticator);
    openPage();
    chooseFromMenu(id, QStringLiteral("rename"));
    QDialog *dialog = waitForDialog(QStringLiteral("renamePasskeyDialog"));
    // Removed elsewhere meanwhile: the service answers 404.
    m_backend->sql(QStringLiteral("delete from auth.passkeys where id = $1::uuid"), {id});
    dialog->findChild<QLineEdit *>(QStringLiteral("passkeyName"))->setText(QStringLiteral("Casa"));
    dialog->findChild<QPushButton *>(QStringLiteral("Salva"))->click();
    QTRY_COMPARE(m_messages->visibleTexts(), QStringList{QStringLiteral("Operazione non riuscita. Riprova.")});
    QTRY_VERIFY(!m_page->isBusy());
    // Checked without waiting: a failed rename does not start a reload. That is why the card below
    // is still listed although its row is gone.
    QVERIFY(!m_page->isLoading());
    QCOMPARE(cardTitles(), QStringList{QStringLiteral("Passkey")});
}

void PasskeyPagesTest::pullToRefresh_whileBusy_doesNothing()
{
    const QString id = registerPasskey(*m_authenticator);
    openPage();
    chooseFromMenu(id, QStringLiteral("rename"));
    QDialog *dialog = waitForDialog(QStringLiteral("renamePasskeyDialog"));
    dialog->findChild<QLineEdit *>(QStringLiteral("passkeyName"))->setText(QStringLiteral("Casa"));
    dialog->findChild<QPushButton *>(QStringLiteral("Salva"))->click();
    // The test runs no event loop of its own from here to the isLoading() check, so the rename
    // cannot finish in between and the refresh meets a busy page.
    QTRY_VERIFY(m_page->isBusy());
    QVERIFY(!m_page->findChild<QToolButton *>(QStringLiteral("passkeyMenu"))->isEnabled());
    QVERIFY(m_page->findChild<QWidget *>(QStringLiteral("busyBar")));
    m_page->pullToRefresh();
    QVERIFY(!m_page->isLoading());
    QTRY_VERIFY(!m_page->isBusy() && !m_page->isLoading());
    QCOMPARE(storedName(id), QStringLiteral("Casa"));
}

// Each value other than Success stands for one change made after the registration and before the
// click.
enum class PasskeyLogin { Success, Cancelled, RefusedByService, NoAuthenticator };

void PasskeyPagesTest::loginWithPasskey_signsInOrShowsSnackBar_data()
{
    QTest::addColumn<PasskeyLogin>("outcome");
    QTest::addColumn<QString>("snackBar");
    QTest::newRow("registered passkey") << PasskeyLogin::Success << QString();
    QTest::newRow("user cancels at the authenticator")
        << PasskeyLogin::Cancelled << QStringLiteral("Accesso Passkey non riuscito: Exception: Operazione annullata.");
    // The service's own message is expected here as it stands, while the two failures on this side
    // carry the page's Italian prefix.
    QTest::newRow("passkey removed on the service")
        << PasskeyLogin::RefusedByService << QStringLiteral("Passkey verification failed: unknown passkey");
    QTest::newRow("no authenticator on this system")
        << PasskeyLogin::NoAuthenticator << QStringLiteral("Accesso Passkey non riuscito: Bad state: Autenticatore passkey non disponibile.");
}

void PasskeyPagesTest::loginWithPasskey_signsInOrShowsSnackBar()
{
    QFETCH(PasskeyLogin, outcome);
    QFETCH(QString, snackBar);
    // Registering needs a session, so it comes before the sign-out. The authenticator keeps the
    // credential and can still sign, even in the row where the service has lost its record.
    const QString id = registerPasskey(*m_authenticator);
    awaitTask(BackendClient::instance().signOut());
    if (outcome == PasskeyLogin::Cancelled)
        m_authenticator->cancelNext();
    if (outcome == PasskeyLogin::NoAuthenticator)
        Platform::setPasskeys(nullptr);
    if (outcome == PasskeyLogin::RefusedByService)
        m_backend->sql(QStringLiteral("delete from auth.passkeys where id = $1::uuid"), {id});

    auto *login = new LoginPage(BackendConfiguration(BackendMode::onPremise, m_backend->url().toString(), m_backend->anonKey(),
                                                     QStringLiteral("Sede")));
    m_navigator->setFirstPage(login);
    auto *button = m_window->findChild<QPushButton *>(QStringLiteral("login-passkey"));
    QVERIFY(button);
    button->click();
    QTRY_VERIFY(!login->isPasskeyBusy());
    if (outcome == PasskeyLogin::Success) {
        QVERIFY(BackendClient::instance().currentSession());
        QCOMPARE(BackendClient::instance().currentSession()->user.id, m_user.id);
        QVERIFY(m_messages->visibleTexts().isEmpty());
    } else {
        QVERIFY(!BackendClient::instance().currentSession());
        QTRY_COMPARE(m_messages->visibleTexts(), QStringList{snackBar});
    }
    // Holds for each outcome, success included, so the page must release the button on the failure
    // paths as well.
    QVERIFY(button->isEnabled());
}

void PasskeyPagesTest::mobileOffer_onDesktop_onlyShowsChild()
{
    auto *child = new QLabel(QStringLiteral("contenuto"));
    auto *offer = new MobilePasskeyOffer(m_user.id, m_backend->url().toString(), child);
    m_navigator->setFirstPage(offer);
    // Nothing is expected to happen, so there is no condition to poll for; the fixed wait gives a
    // wrongly opened dialog time to appear.
    QTest::qWait(50);
    QCOMPARE(offer->child(), child);
    QVERIFY(child->isVisible());
    QVERIFY(!m_window->findChild<QDialog *>());
    // The preferences live for the whole run, so this also requires that no earlier test has left
    // such a key.
    QVERIFY(m_preferences->keys().filter(QStringLiteral("passkey_offer_v1:")).isEmpty());
}

// The class uses Q_OBJECT inside a .cpp file, so the generated moc file has to be included after
// it.
MORVANE_TEST_MAIN(PasskeyPagesTest)

#include "passkey_pages_test.moc"
