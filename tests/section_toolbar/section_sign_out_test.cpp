/*
 * Triggers "Esci" in real menus against a local backend and checks the server's session rows, the
 * navigator's depth and the messages shown. initTestCase() builds the chain once: backend,
 * gateway, then the client pointed at the gateway. The cases share that client and gateway, so
 * each creates and signs in its own user, and a status set on the gateway has to be put back.
 */
#include "failing_logout_gateway.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "widgets/section/mobile_section_menu.h"
#include "screen/navigator.h"
#include "widgets/section/section_help_scope.h"
#include "widgets/section/unified_section_actions.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// "Esci" of the toolbar and of the stand-alone mobile menu against the local backend: the session
// ends, and only then the root navigator goes back to its first page.
class SectionSignOutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void signOut_data();
    void signOut();
    void failedSignOutStaysOnPage();

private:
    std::unique_ptr<TestBackend> m_backend;
    // Declared after the backend it forwards to, so it is destroyed first.
    std::unique_ptr<FailingLogoutGateway> m_gateway;
    FakePreferences m_preferences;
};

void SectionSignOutTest::initTestCase()
{
    Platform::setPreferences(&m_preferences);
    m_backend = std::make_unique<TestBackend>();
    m_gateway = std::make_unique<FailingLogoutGateway>(m_backend->url());
    // The client gets the gateway's address rather than the backend's; otherwise no sign-out
    // request could be intercepted.
    awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
}

void SectionSignOutTest::signOut_data()
{
    QTest::addColumn<bool>("fromToolbar");
    QTest::newRow("toolbar Esci") << true;
    QTest::newRow("mobile menu Esci") << false;
}

void SectionSignOutTest::signOut()
{
    QFETCH(bool, fromToolbar);

    const TestUser user = m_backend->createUser();
    auto otherDevice = m_backend->newClient();
    m_backend->signIn(*otherDevice, user.email, user.password);
    awaitTask(BackendClient::instance().signInWithPassword(user.email, user.password));
    // Counts the rows in the database, so the result does not rest on what the client believes
    // about its session.
    auto sessions = [&] {
        return m_backend->sql(QStringLiteral("select id from auth.sessions where user_id = $1::uuid"), {user.id}).size();
    };
    QCOMPARE(sessions(), 2);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *navigator = new Navigator;
    layout->addWidget(new SectionHelpScope(navigator));
    new MessageHost(&window);
    navigator->setFirstPage(new QLabel("Accesso"));
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    auto *toolbar = new UnifiedSectionActions({}, {}, page);
    pageLayout->addWidget(toolbar);
    MobileSectionMenu mobile;
    QWidget *standalone = mobile.build(page);
    pageLayout->addWidget(standalone);
    navigator->push(page);
    navigator->push(new QLabel("Dettaglio")); // a deeper page: popped too
    navigator->pop();
    navigator->push(new QLabel("Scheda"));
    navigator->pop();
    window.show();
    // The first page and `page`: both labels pushed above were popped again, so going back to
    // depth 1 must remove `page`.
    QCOMPARE(navigator->depth(), 2);

    QMenu *menu = fromToolbar ? toolbar->overflowMenu()
                              : standalone->findChild<QToolButton *>("mobileSectionMenuButton")->menu();
    menu->popup(QPoint(0, 0));
    QAction *exit = menu->actions().last();
    QCOMPARE(exit->text(), QStringLiteral("Esci"));
    exit->trigger();
    menu->hide();
    // Signing out takes a request to the server, so the result arrives some time after trigger()
    // has returned.
    QTRY_COMPARE_WITH_TIMEOUT(navigator->depth(), 1, 10000);
    QVERIFY(!BackendClient::instance().currentSession());
    QCOMPARE(MessageHost::of(navigator)->visibleTexts(), QStringList());

    // Only this device's session ends on the server; the user stays signed in elsewhere.
    QCOMPARE(sessions(), 1);
    // A refresh succeeds only while the server still accepts the other client's session, which the
    // row count alone would not show.
    awaitTask(otherDevice->refreshSession());
}

void SectionSignOutTest::failedSignOutStaysOnPage()
{
    const TestUser user = m_backend->createUser();
    awaitTask(BackendClient::instance().signInWithPassword(user.email, user.password));
    // Set after signing in; the gateway intercepts nothing but the sign-out request.
    m_gateway->logoutStatus = 500;

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *navigator = new Navigator;
    layout->addWidget(navigator);
    auto *messages = new MessageHost(&window);
    navigator->setFirstPage(new QLabel("Accesso"));
    auto *page = new QWidget;
    auto *toolbar = new UnifiedSectionActions({}, {}, page);
    navigator->push(page);
    window.show();

    toolbar->overflowMenu()->popup(QPoint(0, 0));
    toolbar->overflowMenu()->actions().last()->trigger();
    toolbar->overflowMenu()->hide();
    // The message marks the end of the failed attempt. Only then does an unchanged depth show that
    // the page stayed.
    QTRY_COMPARE_WITH_TIMEOUT(messages->visibleTexts().size(), 1, 10000);
    QVERIFY2(messages->visibleTexts().first().startsWith("Operazione non riuscita: "),
             qPrintable(messages->visibleTexts().first()));
    QCOMPARE(navigator->depth(), 2);
    // The gateway outlives this case, so sign-out requests are let through again.
    m_gateway->logoutStatus = 0;
}

MORVANE_TEST_MAIN(SectionSignOutTest)
#include "section_sign_out_test.moc"
