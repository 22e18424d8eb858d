/*
 * Drives password recovery through the application's own widgets against a test backend: a link is
 * fetched from the backend's outbox, delivered to the running application or redeemed directly,
 * and a new password is entered and saved. The application and the tests share
 * BackendClient::instance(), so a test can open a session itself and watch the screen follow.
 * init() installs fresh fakes before startApp() builds the root view, and cleanup() removes the
 * view before the fakes. Screens change after asynchronous work, which is why the tests poll for
 * them with the QTRY macros.
 */
#include "support/await.h"
#include "support/fake_app_links.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/forwarding_gateway.h"
#include "support/screenshots.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "main/authentication_switch.h"
#include "main/morvane_app.h"
#include "main/morvane_root_view.h"
#include "main/password_recovery_flag.h"
#include "pages/signin/login_page.h"
#include "pages/signin/password_recovery_page.h"
#include "pages/signin/recovery_link_page.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "platform/app_links.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/session/auth_service.h"
#include "screen/message_host.h"
#include "widgets/text/text.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QUuid>

#include <functional>
#include <memory>

namespace {

// Passes everything on; while `unreachable` is set, the password change finds no server.
class PasswordChangeGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Read on each request, so a test can flip it while the application is running. It starts as
    // false, which lets the recovery session be opened normally first.
    bool unreachable = false;

protected:
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        // Both method and path have to match, so a GET of the same path still reaches the backend.
        // The prefix match also covers a target with a query string after the path.
        if (unreachable && method == "PUT" && target.startsWith("/auth/v1/user"))
            return Answer::closed();
        return std::nullopt;
    }
};

// Searches the top-level widgets because a dialog is a window of its own. A hidden dialog of that
// name is passed over, and null means that none is showing, so the result serves both as a
// condition to poll and as a check that nothing opened.
QDialog *openDialog(const QString &objectName)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == objectName && widget->isVisible())
            return qobject_cast<QDialog *>(widget);
    return nullptr;
}

} // namespace

// Qt Test runs the slots in the order they are declared and calls init() and cleanup() around each
// one, and around each data row of the two that have a _data() function.
class RecoveryTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tokenHashOfLinks_data();
    void tokenHashOfLinks();
    void recoveryEmailLinkNewPasswordSignIn();
    void validation_data();
    void validation();
    void backendRefusalShowsItsOwnMessage();
    void unreachableServerShowsTheSentence_retrySaves();
    void usedLinkShowsLinkPage_pastedFreshLinkContinues();
    void backToLoginWithoutSession();

private:
    // Needs init() to have run. The pointer is taken from m_root and must not be used after
    // cleanup() has reset it.
    MorvaneApp *startApp();
    // Asks the backend for the user's recovery e-mail and gives back the link it carries.
    QUrl recoveryLink(const TestUser &user);
    // Looks the screen up anew on each call, which lets QTRY_VERIFY poll it until it changes.
    // startApp() has to come first, since m_root is null until then.
    QWidget *currentScreen() const { return m_root->app()->authenticationSwitch()->current(); }

    // Created once and shared by the whole run, so the tests that need an account create a user of
    // their own instead of relying on one left by another test.
    std::unique_ptr<TestBackend> m_backend;
    // Replaced in init(), like the secure storage below, so what one test stores there is gone for
    // the next.
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<FakeSecureStorage> m_secureStorage;
    // Unlike the two fakes above, this one is kept for the whole run. Tests push links into it
    // with deliver() once the application has started.
    FakeAppLinks m_links;
    // Declared last and therefore destroyed first, while the fakes it may still reach exist.
    std::unique_ptr<MorvaneRootView> m_root;
};

void RecoveryTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    // Must be set before a root view is started. The address is picked up again at a later start,
    // which the gateway test uses to put itself in between.
    qputenv("MORVANE_CLOUD_URL", m_backend->url().toString().toUtf8());
    qputenv("MORVANE_CLOUD_PUBLISHABLE_KEY", m_backend->anonKey().toUtf8());
}

void RecoveryTest::init()
{
    m_preferences = std::make_unique<FakePreferences>();
    m_secureStorage = std::make_unique<FakeSecureStorage>();
    // Platform is handed plain pointers while ownership stays here, so these calls have to be
    // repeated whenever the fakes are replaced.
    Platform::setPreferences(m_preferences.get());
    Platform::setSecureStorage(m_secureStorage.get());
    Platform::setAppLinks(&m_links);
}

void RecoveryTest::cleanup()
{
    // The view goes while its fakes are still installed. The pointers are cleared afterwards,
    // because the next init() destroys the objects that two of them refer to.
    m_root.reset();
    Platform::setAppLinks(nullptr);
    Platform::setSecureStorage(nullptr);
    Platform::setPreferences(nullptr);
}

MorvaneApp *RecoveryTest::startApp()
{
    m_root = std::make_unique<MorvaneRootView>();
    m_root->resize(1000, 760);
    m_root->show();
    // Waiting for the start to finish makes the check of app() below conclusive.
    awaitTask(m_root->start());
    if (!m_root->app())
        throw std::runtime_error("the root view did not start");
    return m_root->app();
}

// The link of a recovery mail asked for a minute after the first: the backend sends one per
// address and minute, so the token that mail would carry is stored directly.
static QUrl laterRecoveryLink(TestBackend &backend, const TestUser &user)
{
    // Id128 writes a UUID as 32 hexadecimal digits without braces or hyphens, so two of them give
    // a token of 64 characters that needs no escaping in a URL.
    const QString token = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    // The table receives the hexadecimal SHA-256 of the token, while the link returned below
    // carries the token itself.
    backend.sql(QStringLiteral("insert into auth.one_time_tokens (user_id, token_type, token_hash) "
                               "values ($1::uuid, 'recovery', encode(sha256(convert_to($2, 'UTF8')), 'hex'))"),
                {user.id, token});
    return QUrl(QStringLiteral("morvane://auth/recovery?token_hash=%1&type=recovery").arg(token));
}

QUrl RecoveryTest::recoveryLink(const TestUser &user)
{
    // A separate client without a session asks for the mail, so the application's own client is
    // left alone and the method also works before startApp().
    std::unique_ptr<BackendClient> anonymous = m_backend->newClient();
    awaitTask(anonymous->resetPasswordForEmail(user.email));
    // Newest first and limited to one row, so older mails to the same address do not matter. The
    // row has to exist as soon as the request has finished, since nothing polls for it.
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("select link from local.outbox where to_email = $1 and kind = 'recovery' order by id desc limit 1"),
        {user.email});
    if (rows.size() != 1)
        throw std::runtime_error("no recovery e-mail in the outbox");
    return QUrl(rows.first().value(QLatin1String("link")).toString());
}

void RecoveryTest::tokenHashOfLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("tokenHash"); // empty: not a recovery link
    QTest::newRow("recovery link") << "morvane://auth/recovery?token_hash=ab12cd&type=recovery" << "ab12cd";
    QTest::newRow("parameters in any order") << "morvane://auth/recovery?type=recovery&token_hash=ab12cd" << "ab12cd";
    QTest::newRow("sign-up link") << "morvane://auth/recovery?token_hash=ab12cd&type=signup" << "";
    QTest::newRow("no token") << "morvane://auth/recovery?type=recovery" << "";
    QTest::newRow("empty token") << "morvane://auth/recovery?token_hash=&type=recovery" << "";
    // In these links "auth" is the host and "/recovery" the path, so this row differs from the
    // first one in its path alone.
    QTest::newRow("another path") << "morvane://auth/callback?token_hash=ab12cd&type=recovery" << "";
    // Path and parameters are those of a recovery link; the scheme and the host are what rule it
    // out.
    QTest::newRow("web address") << "https://auth.example.com/recovery?token_hash=ab12cd&type=recovery" << "";
    QTest::newRow("pasted text") << "ab12cd" << "";
}

void RecoveryTest::tokenHashOfLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, tokenHash);
    const std::optional<QString> found = AuthService::recoveryTokenHash(QUrl(link));
    // No result and an empty string compare alike here, so an empty expectation covers both.
    QCOMPARE(found.value_or(QString()), tokenHash);
}

// The whole way: the e-mail's link reaches the application, the new password is saved,
// the user is signed out and signs in with it.
void RecoveryTest::recoveryEmailLinkNewPasswordSignIn()
{
    const TestUser user = m_backend->createUser();
    const QUrl link = recoveryLink(user);
    MorvaneApp *app = startApp();
    QVERIFY(qobject_cast<LoginPage *>(currentScreen()));

    // Delivery only starts the work: the link still has to be redeemed, so the page is polled for
    // on the next line.
    m_links.deliver(link);
    QTRY_VERIFY(qobject_cast<PasswordRecoveryPage *>(currentScreen()));
    auto *page = qobject_cast<PasswordRecoveryPage *>(currentScreen());
    QVERIFY(PasswordRecoveryFlag::isSet());
    // The session belongs to the user the mail was sent to, although nobody signed in with a
    // password.
    QCOMPARE(BackendClient::instance().currentUser()->id, user.id);
    QVERIFY(!app->deviceAccessGate()); // no signed-in chrome during a recovery
    QVERIFY(saveScreenshot(m_root.get(), QStringLiteral("password_recovery_page")));

    // Exactly 8 characters, with a blank inside: accepted as typed.
    const QString newPassword = QStringLiteral("nuova pw");
    auto *password = page->findChild<QLineEdit *>(QStringLiteral("recovery-new-password"));
    auto *confirmation = page->findChild<QLineEdit *>(QStringLiteral("recovery-confirm-password"));
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    page->findChild<QAction *>(QStringLiteral("recovery-eye"))->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QCOMPARE(confirmation->echoMode(), QLineEdit::Normal); // one switch for both inputs
    // Typed key by key rather than set, so the blank passes through the input's own key handling.
    QTest::keyClicks(password, newPassword);
    QTest::keyClicks(confirmation, newPassword);
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("recovery-save")), Qt::LeftButton);

    QTRY_VERIFY(openDialog(QStringLiteral("recovery-success-dialog")));
    QDialog *dialog = openDialog(QStringLiteral("recovery-success-dialog"));
    // The page stays busy behind the dialog, although the password has already been saved.
    QVERIFY(page->isBusy());
    QVERIFY(BackendClient::instance().currentSession()); // the sign-out waits for the dialog
    QVERIFY(saveScreenshot(dialog, QStringLiteral("password_recovery_success")));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("recovery-success-continue")), Qt::LeftButton);

    QTRY_VERIFY(qobject_cast<LoginPage *>(currentScreen()));
    QVERIFY(!BackendClient::instance().currentSession());
    QVERIFY(!PasswordRecoveryFlag::isSet());

    std::unique_ptr<BackendClient> fresh = m_backend->newClient();
    // The old password has to fail as well: a sign-in with the new one alone would not show that
    // the old one was replaced.
    QVERIFY_THROWS_EXCEPTION(AuthException, awaitTask(fresh->signInWithPassword(user.email, user.password)));
    QCOMPARE(m_backend->signIn(*fresh, user.email, newPassword).user.id, user.id);
}

void RecoveryTest::validation_data()
{
    // An empty third column means that the page's own checks let the input through.
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("error");
    const QString tooShort = QStringLiteral("La password deve contenere almeno 8 caratteri.");
    const QString mismatch = QStringLiteral("Le password non coincidono.");
    QTest::newRow("7 characters") << "1234567" << "1234567" << tooShort;
    // Both errors apply to this row, and the length is the one reported.
    QTest::newRow("7 characters, length checked before the confirmation") << "1234567" << "different" << tooShort;
    // Seven digits and a blank make 8, so the blank counts and is not trimmed away.
    QTest::newRow("7 characters and a trailing blank") << "1234567 " << "1234567 " << QString();
    // The password has 8 characters and passes the length check; the confirmation has 9, so the
    // comparison fails on the blank.
    QTest::newRow("confirmation with a trailing blank") << "12345678" << "12345678 " << mismatch;
    QTest::newRow("confirmation in other case") << "Password1" << "password1" << mismatch;
    QTest::newRow("empty") << "" << "" << tooShort;
    // Each of these emoji takes two UTF-16 code units in a QString, so 4 x 2 = 8 reaches the
    // minimum.
    QTest::newRow("4 emoji are 8 code units") << "😀😀😀😀" << "😀😀😀😀" << QString();
    // Seven UTF-16 code units, yet 14 bytes in UTF-8: a length counted in bytes would wrongly
    // accept it.
    QTest::newRow("7 accented letters") << "èèèèèèè" << "èèèèèèè" << tooShort;
}

// What passes the checks goes to the backend: here with no session, which the client refuses
// with its own message, so nothing is changed for anybody.
void RecoveryTest::validation()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, error);
    startApp();
    auto *page = new PasswordRecoveryPage;
    // The page has no parent widget, so this pointer owns it and deletes it at the end of the row,
    // before cleanup() runs.
    const std::unique_ptr<PasswordRecoveryPage> owner(page);
    page->resize(700, 700);
    page->show();
    page->findChild<QLineEdit *>(QStringLiteral("recovery-new-password"))->setText(password);
    auto *confirmationInput = page->findChild<QLineEdit *>(QStringLiteral("recovery-confirm-password"));
    confirmationInput->setText(confirmation);
    QTest::keyClick(confirmationInput, Qt::Key_Return); // submitting the confirmation saves as well
    if (error.isEmpty()) {
        // "No session" comes from the client, which proves that the input got past the page's
        // checks.
        QTRY_COMPARE(page->errorMessage(), QStringLiteral("No session"));
    } else {
        QTRY_COMPARE(page->errorMessage(), error);
    }
    QVERIFY(!page->isBusy());
    QCOMPARE(confirmationInput->text(), confirmation); // kept for another try
}

// A password the backend refuses: its message, the page ready again, the user still in recovery.
void RecoveryTest::backendRefusalShowsItsOwnMessage()
{
    const TestUser user = m_backend->createUser(QString(), QStringLiteral("vecchia-password"));
    startApp();
    // Redeems the token on the application's own client instead of delivering the link; the
    // recovery page has to appear from the change of session alone.
    awaitTask(BackendClient::instance().verifyOtp(*AuthService::recoveryTokenHash(recoveryLink(user)), OtpType::recovery));
    QTRY_VERIFY(qobject_cast<PasswordRecoveryPage *>(currentScreen()));
    auto *page = qobject_cast<PasswordRecoveryPage *>(currentScreen());
    // The same password the user was created with, which is what the backend refuses.
    page->findChild<QLineEdit *>(QStringLiteral("recovery-new-password"))->setText(QStringLiteral("vecchia-password"));
    page->findChild<QLineEdit *>(QStringLiteral("recovery-confirm-password"))->setText(QStringLiteral("vecchia-password"));
    QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("recovery-save")), Qt::LeftButton);
    // The backend refuses in English; the user reads our own sentence, here in the English interface.
    QTRY_COMPARE(page->errorMessage(), QStringLiteral("The new password must differ from the current one."));
    QVERIFY(!page->isBusy());
    QVERIFY(page->findChild<QPushButton *>(QStringLiteral("recovery-save"))->isEnabled());
    QVERIFY(!openDialog(QStringLiteral("recovery-success-dialog")));
    QVERIFY(BackendClient::instance().currentSession());
    QVERIFY(saveScreenshot(m_root.get(), QStringLiteral("password_recovery_error")));
}

// Not an authentication error: the fixed prefix and the failure as a sentence; the inputs stay,
// and the next try goes through.
void RecoveryTest::unreachableServerShowsTheSentence_retrySaves()
{
    PasswordChangeGateway gateway(m_backend->url());
    const QByteArray backendUrl = qgetenv("MORVANE_CLOUD_URL");
    qputenv("MORVANE_CLOUD_URL", gateway.url().toString().toUtf8());
    // A failed check returns from the function at once, so the address is restored by a guard.
    // Otherwise later tests would start against a gateway that no longer exists.
    const auto restore = qScopeGuard([&] { qputenv("MORVANE_CLOUD_URL", backendUrl); });
    const TestUser user = m_backend->createUser();
    startApp();
    awaitTask(AppLocaleScope::current()->setLocale(QStringLiteral("en")));
    awaitTask(BackendClient::instance().verifyOtp(*AuthService::recoveryTokenHash(recoveryLink(user)), OtpType::recovery));
    QTRY_VERIFY(qobject_cast<PasswordRecoveryPage *>(currentScreen()));
    auto *page = qobject_cast<PasswordRecoveryPage *>(currentScreen());
    auto *password = page->findChild<QLineEdit *>(QStringLiteral("recovery-new-password"));
    auto *confirmation = page->findChild<QLineEdit *>(QStringLiteral("recovery-confirm-password"));
    auto *save = page->findChild<QPushButton *>(QStringLiteral("recovery-save"));
    const QString newPassword = QStringLiteral("una-nuova-password");
    password->setText(newPassword);
    confirmation->setText(newPassword);

    // Switched on only now, because verifyOtp() above already goes through the gateway and has to
    // succeed.
    gateway.unreachable = true;
    QTest::mouseClick(save, Qt::LeftButton);
    // errorMessage() gives the Italian source text even with the English locale set; the
    // translation is found in the label checked below.
    QTRY_COMPARE(page->errorMessage(), QStringLiteral("Impossibile aggiornare la password: Impossibile raggiungere il "
                                                      "server. Controlla la connessione."));
    // Shown in the member's language, the fixed part as a whole.
    QCOMPARE(page->findChild<Text *>(QStringLiteral("recovery-error"))->text(),
             QStringLiteral("Unable to update the password: The server cannot be reached. Check the connection."));
    QVERIFY(!page->isBusy());
    QVERIFY(save->isEnabled());
    QCOMPARE(password->text(), newPassword);
    QCOMPARE(confirmation->text(), newPassword);
    QVERIFY(!openDialog(QStringLiteral("recovery-success-dialog")));
    QVERIFY(BackendClient::instance().currentSession());
    QVERIFY(PasswordRecoveryFlag::isSet());

    gateway.unreachable = false;
    // The same page and the same inputs, with nothing typed again.
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY(openDialog(QStringLiteral("recovery-success-dialog")));
    QVERIFY(page->errorMessage().isEmpty());
    QTest::mouseClick(openDialog(QStringLiteral("recovery-success-dialog"))
                          ->findChild<QPushButton *>(QStringLiteral("recovery-success-continue")),
                      Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<LoginPage *>(currentScreen()));
    QCOMPARE(m_backend->signIn(*m_backend->newClient(), user.email, newPassword).user.id, user.id);
}

// A link works once. Used again without a session it leads to the page that says so, where a
// fresh link can be pasted.
void RecoveryTest::usedLinkShowsLinkPage_pastedFreshLinkContinues()
{
    const TestUser user = m_backend->createUser();
    const QUrl used = recoveryLink(user);
    {
        // Redeems the link on a client that is gone at the end of this block, so the token is
        // spent while the application's client still has no session.
        std::unique_ptr<BackendClient> elsewhere = m_backend->newClient();
        AuthService auth(*elsewhere);
        awaitTask(auth.openRecoveryLink(used));
    }
    startApp();
    m_links.deliver(used);
    QTRY_VERIFY(qobject_cast<RecoveryLinkPage *>(currentScreen()));
    QVERIFY(!BackendClient::instance().currentSession());
    auto *linkPage = qobject_cast<RecoveryLinkPage *>(currentScreen());
    QVERIFY(saveScreenshot(m_root.get(), QStringLiteral("recovery_link_page")));

    auto *input = linkPage->findChild<QLineEdit *>(QStringLiteral("recovery-link-input"));
    auto *open = linkPage->findChild<QPushButton *>(QStringLiteral("recovery-link-open"));
    QTest::keyClicks(input, used.toString());
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_COMPARE(linkPage->errorMessage(), QStringLiteral("Il collegamento non è valido o è scaduto."));
    QVERIFY(!linkPage->isBusy());

    input->clear();
    // A well-formed address that is no recovery link gets a message of its own, different from
    // that of a spent link.
    QTest::keyClicks(input, QStringLiteral("https://example.com/qualcosa"));
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_COMPARE(linkPage->errorMessage(), QStringLiteral("Il collegamento non è un collegamento di recupero password."));

    // keyClicks() adds to what the input holds, so it is emptied before each new attempt.
    input->clear();
    // The blanks around the link must not keep it from opening, as happens easily when text is
    // pasted.
    QTest::keyClicks(input, QStringLiteral("  ") + laterRecoveryLink(*m_backend, user).toString() + QStringLiteral(" "));
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<PasswordRecoveryPage *>(currentScreen()));
    QCOMPARE(BackendClient::instance().currentUser()->id, user.id);
}

void RecoveryTest::backToLoginWithoutSession()
{
    MorvaneApp *app = startApp();
    const TestUser user = m_backend->createUser();
    const QUrl link = recoveryLink(user);
    {
        std::unique_ptr<BackendClient> elsewhere = m_backend->newClient();
        AuthService auth(*elsewhere);
        awaitTask(auth.openRecoveryLink(link)); // used up
    }
    m_links.deliver(link);
    QTRY_VERIFY(qobject_cast<RecoveryLinkPage *>(currentScreen()));
    // The three texts stay Italian whatever the language.
    const QStringList texts = [&] {
        QStringList all;
        for (QLabel *label : currentScreen()->findChildren<QLabel *>())
            all << label->text();
        return all;
    }();
    QVERIFY(texts.contains(QStringLiteral("Recupero password")));
    QVERIFY(texts.contains(QStringLiteral("Il collegamento non è valido o è scaduto. Richiedi una nuova email di recupero.")));

    QTest::mouseClick(currentScreen()->findChild<QPushButton *>(QStringLiteral("recovery-back-to-login")), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<LoginPage *>(currentScreen()));
    QVERIFY(!PasswordRecoveryFlag::isSet());
    // Going back leaves no message from the failed link on the login page.
    QVERIFY(app->messageHost()->visibleTexts().isEmpty());
}

// Registered under the file name up to its first dot, here "recovery_test". This macro creates a
// QApplication, which widgets require.
MORVANE_TEST_MAIN(RecoveryTest)
#include "recovery_test.moc"
