/*
 * Checks that a page replaced by AuthenticationSwitch outlives the signal handler that replaced
 * it. The client and the fake preferences are set up once, then the single test shows the sign-in
 * page, switches to another page from inside a button's click and finally delivers the deferred
 * deletion by hand. The recovery flag is cleared at set-up and again at the end of the test.
 */
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "backend_client/backend_client.h"
#include "main/authentication_switch.h"
#include "main/password_recovery_flag.h"
#include "pages/signin/login_page.h"
#include "pages/signin/recovery_link_page.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

class AuthenticationSwitchTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void replacedPageOutlivesTheSignalThatReplacedIt();

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakePreferences> m_preferences;
};

void AuthenticationSwitchTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_preferences = std::make_unique<FakePreferences>();
    Platform::setPreferences(m_preferences.get());
    PasswordRecoveryFlag::set(false);
    awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
}

void AuthenticationSwitchTest::cleanupTestCase()
{
    // Platform was given a raw pointer, so it is cleared before the test object destroys the fake.
    Platform::setPreferences(nullptr);
}

void AuthenticationSwitchTest::replacedPageOutlivesTheSignalThatReplacedIt()
{
    AuthenticationSwitch authSwitch(BackendConfiguration(BackendMode::onPremise, m_backend->url().toString(),
                                                         m_backend->anonKey(), QStringLiteral("Sede")));
    authSwitch.resize(900, 700);
    authSwitch.show();
    authSwitch.update(std::nullopt, std::nullopt);
    // QPointer turns null once the widget is destroyed, which tells a page that is merely hidden
    // from one that is gone.
    QPointer<QWidget> login = authSwitch.current();
    QVERIFY(qobject_cast<LoginPage *>(login));

    // A button of the page on screen switches away while its click is still being delivered.
    auto *button = new QPushButton(login);
    bool aliveInsideTheClick = false;
    bool replacedInsideTheClick = false;
    // The results go into locals because a failing QVERIFY would only return from the lambda, not
    // from the test.
    connect(button, &QPushButton::clicked, button, [&] {
        authSwitch.update(AuthChangeEvent::passwordRecovery, std::nullopt);
        aliveInsideTheClick = !login.isNull();
        replacedInsideTheClick = qobject_cast<RecoveryLinkPage *>(authSwitch.current()) != nullptr;
    });
    button->click();
    QVERIFY(aliveInsideTheClick);
    QVERIFY(replacedInsideTheClick);
    QVERIFY(!login.isNull());
    QVERIFY(!login->isVisible());
    QVERIFY(!login->parent()); // out of the window while it waits for deletion
    QVERIFY(authSwitch.findChildren<LoginPage *>().isEmpty());

    // No event loop runs here, so deleteLater() requests are delivered explicitly; a null receiver
    // covers all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(login.isNull());
    QVERIFY(authSwitch.current()->isVisible());
    PasswordRecoveryFlag::set(false);
}

MORVANE_TEST_MAIN(AuthenticationSwitchTest)
#include "authentication_switch_test.moc"
