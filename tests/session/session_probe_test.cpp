/*
 * Drives the application's root view from the login form to the settled dashboard, then compares
 * what the application shows with what the backend counted and stored. Each test makes its own
 * company, starts a new root view, types a technician's credentials into the login widgets and
 * waits for the dashboard or the device gate. The backend lives for the whole run, while the fake
 * preferences and secure storage are replaced before each test. The environment and the fakes have
 * to be in place before the root view starts, and cleanup ends the session before it destroys the
 * view.
 */
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/test_backend.h"
#include "support/wait_times.h"

#include "backend_client/backend_client.h"
#include "main/morvane_app.h"
#include "main/morvane_root_view.h"
#include "pages/devices/app_device_access_gate.h"
#include "pages/home/dashboard_page.h"
#include "pages/signin/login_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "widgets/home/dashboard_status_strip.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {} // namespace

// Signing in through the real root view against the local backend, as a user does: what the
// sign-in reads on its way to the dashboard, and when the member counts as online.
class SessionProbeTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInReadsCompanyAndMembershipOnce();
    void presenceOnlyAfterTheDeviceIsApproved();

private:
    MorvaneApp *startApp();
    // Types the credentials into the sign-in page and submits them.
    void signInThroughTheLoginPage(const TestUser &user);
    // The dashboard once its figures are in; null when it never got there.
    DashboardPage *settledDashboard();
    int presenceRows(const QString &companyId, const QString &userId);

    // Made once in initTestCase and shared by the tests, so each test creates its own company
    // instead of counting on an empty database.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<FakeSecureStorage> m_secureStorage;
    // Declared last, so it is destroyed first: the view goes while the backend and the two fakes
    // still exist.
    std::unique_ptr<MorvaneRootView> m_root;
};

void SessionProbeTest::initTestCase()
{
    // The backend must exist first, because its address and key are what the environment variables
    // carry to the root view that each test starts later.
    m_backend = std::make_unique<TestBackend>();
    qputenv("MORVANE_CLOUD_URL", m_backend->url().toString().toUtf8());
    qputenv("MORVANE_CLOUD_PUBLISHABLE_KEY", m_backend->anonKey().toUtf8());
}

void SessionProbeTest::init()
{
    m_preferences = std::make_unique<FakePreferences>();
    m_secureStorage = std::make_unique<FakeSecureStorage>();
    // Platform gets bare pointers and the fixture stays the owner, so the pointers have to be
    // withdrawn in cleanup before the next init replaces the objects.
    Platform::setPreferences(m_preferences.get());
    Platform::setSecureStorage(m_secureStorage.get());
}

void SessionProbeTest::cleanup()
{
    // A test that failed before the client was initialized, or before anyone signed in, has no
    // session to end. The sign-out is awaited while the view and the fakes are still alive.
    if (BackendClient::isInitialized() && BackendClient::instance().currentSession())
        awaitTask(BackendClient::instance().signOut());
    m_root.reset();
    Platform::setSecureStorage(nullptr);
    Platform::setPreferences(nullptr);
}

MorvaneApp *SessionProbeTest::startApp()
{
    m_root = std::make_unique<MorvaneRootView>();
    m_root->resize(1280, 800);
    m_root->show();
    awaitTask(m_root->start());
    // QVERIFY cannot be used here, since it leaves with a plain return and this method returns a
    // pointer. The exception keeps callers from getting null.
    if (!m_root->app())
        throw std::runtime_error("the root view did not start");
    return m_root->app();
}

void SessionProbeTest::signInThroughTheLoginPage(const TestUser &user)
{
    auto *login = m_root->findChild<LoginPage *>();
    QVERIFY(login && login->isVisible());
    login->findChild<QLineEdit *>(QStringLiteral("login-email"))->setText(user.email);
    login->findChild<QLineEdit *>(QStringLiteral("login-password"))->setText(user.password);
    login->findChild<QPushButton *>(QStringLiteral("login-submit"))->click();
}

DashboardPage *SessionProbeTest::settledDashboard()
{
    DashboardPage *dashboard = nullptr;
    // The page is looked up again at each poll, because it does not exist until sign-in has gone
    // through. Having stats is a condition of its own: a page that has not begun to load is not
    // loading either.
    const bool settled = QTest::qWaitFor(
        [&] {
            dashboard = m_root->findChild<DashboardPage *>();
            return dashboard && dashboard->isVisible() && !dashboard->model().isLoading() && dashboard->model().stats();
        },
        kBackendWaitMs);
    // After a timeout the pointer may still name a page that is there but has no figures, so the
    // wait's result decides, not the pointer.
    return settled ? dashboard : nullptr;
}

int SessionProbeTest::presenceRows(const QString &companyId, const QString &userId)
{
    return m_backend
        ->sql(QStringLiteral("select 1 from public.user_presence where company_id = $1::uuid and user_id = $2::uuid"),
              {companyId, userId})
        .size();
}

void SessionProbeTest::signInReadsCompanyAndMembershipOnce()
{
    const TestCompany company = m_backend->createCompany();
    // A technician: unlike the owner's, the permission is a stored row that must be read.
    const TestMember &member = company.technician;
    // Without this the device would have to be approved first, and the dashboard would not come up
    // by itself.
    m_backend->storeDevices(*m_secureStorage, member.user.id); // a returning, approved device
    startApp();
    m_backend->restCalls(member.user.id, true);

    signInThroughTheLoginPage(member.user);
    DashboardPage *dashboard = settledDashboard();
    QVERIFY(dashboard);
    QVERIFY(m_root->app()->deviceAccessGate()->showsChild());

    // The counts cover the way up to the settled dashboard, so they have to be taken after the
    // wait above. A path that was never requested reads as 0 from the hash.
    const QHash<QString, int> calls = m_backend->restCalls(member.user.id);
    qInfo().noquote() << "reads up to the settled dashboard:" << calls;
    QCOMPARE(calls.value(QStringLiteral("GET companies")), 1);
    QCOMPARE(calls.value(QStringLiteral("GET company_members")), 1);
    QCOMPARE(calls.value(QStringLiteral("POST rpc/member_own_permission")), 1);
    // The member's own heartbeat is in the figure the dashboard shows.
    QCOMPARE(presenceRows(company.id, member.user.id), 1);
    QCOMPARE(dashboard->model().stats()->usersOnline, 1);
    // The model holds the number 1 and the strip shows the text "1"; checking both covers the way
    // from the model to the screen.
    QCOMPARE(dashboard->findChild<DashboardStatusStrip *>()->values().value(2), QStringLiteral("1"));
}

void SessionProbeTest::presenceOnlyAfterTheDeviceIsApproved()
{
    const TestCompany company = m_backend->createCompany();
    const TestUser user = company.technician.user; // no device of this application's yet
    MorvaneApp *app = startApp();
    m_backend->restCalls(user.id, true);

    signInThroughTheLoginPage(user);
    AppDeviceAccessGate *gate = nullptr;
    // The gate may not exist yet when polling begins, so it is fetched inside the condition. The
    // last assignment stays in the variable for the checks that follow.
    QTRY_VERIFY_WITH_TIMEOUT((gate = app->deviceAccessGate()) && gate->state() == QLatin1String("pending"),
                             kBackendWaitMs);
    QVERIFY(!gate->showsChild());
    // While the device waits nothing asks for the member's presence, so nothing is refused.
    QVERIFY(!m_root->findChild<DashboardPage *>());
    QCOMPARE(m_backend->restCalls(user.id).value(QStringLiteral("POST user_presence")), 0);
    QCOMPARE(presenceRows(company.id, user.id), 0);

    // The approval is written straight to the database, and the gate is then told to check instead
    // of being left to notice it by itself.
    m_backend->sql(QStringLiteral("update public.app_devices set state = 'approved', updated_at = now()"
                                  " where user_id = $1::uuid and company_id = $2::uuid"),
                   {user.id, company.id});
    gate->check();
    QTRY_VERIFY_WITH_TIMEOUT(gate->showsChild(), kBackendWaitMs);
    // Polled rather than compared once, because the heartbeat's row may arrive some time after the
    // gate has opened.
    QTRY_COMPARE_WITH_TIMEOUT(presenceRows(company.id, user.id), 1, kBackendWaitMs);
    DashboardPage *dashboard = settledDashboard();
    QVERIFY(dashboard);
    QCOMPARE(dashboard->model().stats()->usersOnline, 1);
    // One heartbeat, accepted: the start's own, none before the approval.
    QCOMPARE(m_backend->restCalls(user.id).value(QStringLiteral("POST user_presence")), 1);
}

MORVANE_TEST_MAIN(SessionProbeTest)
#include "session_probe_test.moc"
