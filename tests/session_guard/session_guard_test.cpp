/*
 * Checks when an idle, sleeping or closing application signs its user out, and what is left of the
 * session afterwards. Most of the tests put a guard, a navigator and a message host in one window
 * and move a fake clock instead of waiting. Where the server's view of the session matters they
 * use the local backend; elsewhere a client restores a stored session and points at a port that
 * refuses connections. The client and the clock are handed over as plain pointers, so they have to
 * be created before the window and outlive it.
 */
#include "backend_client/backend_client.h"
#include "backend_client/session_store.h"
#include "pages/shell/web_session_guard.h"
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_secure_storage.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/devices/app_device_access_service.h"
#include "services/session/auth_service.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The fake clock's time with a jump that fires no timer: the computer slept while they were due.
class SleepingClock final : public Clock
{
public:
    // The slept time is added on top of the fake clock's own. After sleep(900 s) this returns a
    // time 900 s later, while m_clock, which the timers run on, has not moved.
    QDateTime now() const override { return m_clock.now().addMSecs(m_sleptMs); }
    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) override
    {
        // Timers belong to the inner clock, so advance() can make them due and sleep() cannot.
        return m_clock.createTimer(std::move(onTimeout));
    }
    void advance(std::chrono::milliseconds by) { m_clock.advance(by); }
    void sleep(std::chrono::milliseconds by) { m_sleptMs += by.count(); }

private:
    FakeClock m_clock;
    qint64 m_sleptMs = 0;
};

// A port nothing listens on: the server cannot be told of a sign-out.
QUrl deadServer()
{
    // Port 0 lets the system pick a free port. It has to be read before close(), and once the
    // probe is closed a connection to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// A client that holds a session it restored, on a server that is not there.
struct OfflineClient
{
    // Declared before the client, so it is there when the session store is built on it and is
    // destroyed after the client. The tests read it to see what a sign-out leaves behind.
    FakeSecureStorage storage;
    std::unique_ptr<BackendClient> client;

    OfflineClient()
    {
        const QJsonObject user{{QStringLiteral("id"), QStringLiteral("00000000-0000-0000-0000-000000000001")},
                               {QStringLiteral("email"), QStringLiteral("tecnico@example.com")}};
        // The expiry is counted in seconds from the real time, not from the fake clock: 7 * 24 *
        // 3600 = 604800 s ahead. The restored session is therefore far from expiring, however far
        // a test moves its own clock.
        const QJsonObject session{{QStringLiteral("access_token"), QStringLiteral("a.b.c")},
                                  {QStringLiteral("refresh_token"), QStringLiteral("refresh")},
                                  {QStringLiteral("expires_at"), QDateTime::currentSecsSinceEpoch() + 7 * 24 * 3600},
                                  {QStringLiteral("user"), user}};
        // The session has to be in storage under this key before restoreSession() runs; it is the
        // way this client gets signed in without a server.
        storage.values.insert(QStringLiteral("morvane.auth.session"),
                              QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact)));
        AuthOptions options;
        options.store = std::make_shared<SecureSessionStore>(storage);
        // With refreshing on, the client could try to reach the dead server in the middle of a
        // test.
        options.autoRefresh = false;
        client = std::make_unique<BackendClient>(deadServer(), QStringLiteral("anon"), options);
        awaitTask(client->restoreSession());
    }
};

// A window as the application has it: the guard around a navigator, a message host at the bottom.
struct GuardedWindow
{
    // Lives by value and owns the widgets below it through Qt's parent links, so the raw pointers
    // are for access only and must not be deleted. They are valid as long as this struct.
    QWidget window;
    MessageHost *host;
    Navigator *navigator;
    QLineEdit *field;
    WebSessionGuard *guard;

    GuardedWindow(BackendClient *client, Clock *clock)
    {
        window.resize(800, 600);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator;
        auto *first = new QWidget;
        field = new QLineEdit(first);
        field->setObjectName(QStringLiteral("field"));
        navigator->setFirstPage(first);
        guard = new WebSessionGuard(client, clock, navigator);
        // Adding the guard to the layout makes it a child of the window. The message host is not
        // in the layout; it gets the window directly.
        layout->addWidget(guard);
        host = new MessageHost(&window, clock);
        window.show();
        // Simulated clicks and visibility checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Looks at the texts the host displays, while the guard's isWarningShown() gives the guard's
    // own state. The input test compares both, so the two cannot drift apart unnoticed.
    bool warningOnScreen() const { return host->visibleTexts().contains(WebSessionGuard::warningText()); }
};

// Asks about the session this client holds locally. It says nothing about whether the server still
// accepts that session's tokens.
bool signedIn(const BackendClient &client)
{
    return client.currentSession().has_value();
}

} // namespace

class SessionGuardTest final : public QObject
{
    Q_OBJECT

private slots:
    void idleBoundaries_data();
    void idleBoundaries();
    void input_data();
    void input();
    void failedServerSignOutStillEndsLocalSession();
    void nobodySignedIn_warningAndExpiryDoNothing();
    void returnToForeground_data();
    void returnToForeground();
    void closingSignsOut();
    void signOutsEndThisDeviceOnly_data();
    void signOutsEndThisDeviceOnly();

private:
    // One backend for all tests and rows. A test that signs in creates a user of its own, so
    // sessions left by one row do not count in the next.
    std::unique_ptr<TestBackend> m_backend;

public:
    SessionGuardTest() : m_backend(std::make_unique<TestBackend>()) {}
};

// Each limit is tried one second before and exactly on it. The warning comes at 780 s (13 minutes)
// and the sign-out at 900 s (15 minutes), which leaves 120 s to react. At 900 s the warning has to
// be gone too.
void SessionGuardTest::idleBoundaries_data()
{
    QTest::addColumn<int>("idleSeconds");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("stillSignedIn");
    QTest::newRow("779 s: nothing yet") << 779 << false << true;
    QTest::newRow("780 s: warned") << 780 << true << true;
    QTest::newRow("899 s: warned, still in") << 899 << true << true;
    QTest::newRow("900 s: signed out") << 900 << false << false;
}

// A real session on the local backend, signed out by the guard alone.
void SessionGuardTest::idleBoundaries()
{
    QFETCH(int, idleSeconds);
    QFETCH(bool, warning);
    QFETCH(bool, stillSignedIn);

    const TestUser user = m_backend->createUser();
    std::unique_ptr<BackendClient> client = m_backend->newClient();
    // Kept because the client forgets its session when it signs out, and the refresh token is
    // needed afterwards to question the server.
    const Session session = m_backend->signIn(*client, user.email, user.password);
    FakeClock clock;
    GuardedWindow w(client.get(), &clock);
    // Attached after the sign-in, so its event is not recorded and the single event expected below
    // is the sign-out.
    QSignalSpy events(client.get(), &BackendClient::authStateChanged);

    clock.advance(std::chrono::seconds(idleSeconds));
    // The fake clock starts the sign-out, but the server's answer takes real time. In the rows
    // that stay signed in this holds at once.
    QTRY_VERIFY(!w.guard->isSigningOut());
    QCOMPARE(signedIn(*client), stillSignedIn);
    QCOMPARE(w.warningOnScreen(), warning);
    if (idleSeconds == 780)
        QVERIFY(saveScreenshot(&w.window, QStringLiteral("idle_warning")));
    if (!stillSignedIn) {
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().first().value<AuthChangeEvent>(), AuthChangeEvent::signedOut);
        // The server was told: the session's refresh token no longer gives a new one.
        std::unique_ptr<BackendClient> other = m_backend->newClient();
        // Sent by hand through a client that never signed in, so the answer depends on the refresh
        // token in the body and not on a session of the sender.
        HttpRequest refresh;
        refresh.method = "POST";
        refresh.url = other->endpoint(QStringLiteral("/auth/v1/token?grant_type=refresh_token"));
        refresh.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        refresh.body = QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), session.refreshToken}}).toJson();
        const HttpResponse answer = awaitTask(other->send(refresh));
        QVERIFY2(answer.status >= 400, qPrintable(QString::number(answer.status)));
    }
}

// Kinds of input the guard may see. They pass through the data table as int and are cast back in
// the test.
enum class Input { KeyInField, ClickInField, Wheel, MoveWithoutButton, MoveWithButton, ClickInDialog, KeyInDialog,
                   ClickOnPushedPage, ClickOnWarning };

void SessionGuardTest::input_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<bool>("counts");
    QTest::newRow("typing in a field") << int(Input::KeyInField) << true;
    QTest::newRow("click in a field") << int(Input::ClickInField) << true;
    QTest::newRow("mouse wheel") << int(Input::Wheel) << true;
    QTest::newRow("mouse moved without a button") << int(Input::MoveWithoutButton) << false;
    QTest::newRow("mouse moved with a button held") << int(Input::MoveWithButton) << true;
    QTest::newRow("click inside a dialog") << int(Input::ClickInDialog) << true;
    QTest::newRow("typing inside a dialog") << int(Input::KeyInDialog) << true;
    QTest::newRow("click on a page pushed above the first") << int(Input::ClickOnPushedPage) << true;
    QTest::newRow("click on the warning itself") << int(Input::ClickOnWarning) << true;
}

// Input at second 800 withdraws the warning and starts a full count again; anything else does not.
void SessionGuardTest::input()
{
    QFETCH(int, input);
    QFETCH(bool, counts);

    // No server is needed: the local session ends even when the server cannot be told, and that is
    // what the checks read.
    OfflineClient offline;
    FakeClock clock;
    GuardedWindow w(offline.client.get(), &clock);
    // Declared after the window, so it is destroyed first and leaves its parent's child list. The
    // other way round the window would delete an object that lives on the stack.
    QDialog dialog(&w.window);
    auto *dialogField = new QLineEdit(&dialog);
    auto *pushed = new QPushButton(QStringLiteral("Apri"));
    // open() returns at once, whereas exec() would hold the test in the dialog's own event loop.
    if (Input(input) == Input::ClickInDialog || Input(input) == Input::KeyInDialog) {
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    // The button is made for every row but used in one. Here it goes to the pushed page; in the
    // other rows it is deleted, and the switch below does not touch it there.
    if (Input(input) == Input::ClickOnPushedPage) {
        auto *page = new QWidget;
        pushed->setParent(page);
        w.navigator->push(page);
    } else {
        delete pushed;
    }

    // Between the two limits: the warning has been up for 20 s and 100 s remain until the
    // sign-out.
    clock.advance(800s);
    QVERIFY(w.guard->isWarningShown());
    QVERIFY(w.warningOnScreen());

    switch (Input(input)) {
    case Input::KeyInField:
        w.field->setFocus();
        QTest::keyClicks(w.field, QStringLiteral("abc"));
        QCOMPARE(w.field->text(), QStringLiteral("abc")); // observed, never taken from the field
        break;
    case Input::ClickInField:
        QTest::mouseClick(w.field, Qt::LeftButton);
        break;
    case Input::Wheel: {
        // One notch downwards, since 120 units make a step. The event goes to the field through
        // QApplication, so event filters see it even though a line edit has nothing to scroll.
        QWheelEvent wheel(QPointF(5, 5), w.field->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.field, &wheel);
        break;
    }
    case Input::MoveWithoutButton:
    case Input::MoveWithButton: {
        // A move event names no button as its cause; whether one is held is carried by the
        // separate set of buttons. The two rows differ in that set alone.
        const Qt::MouseButtons held = Input(input) == Input::MoveWithButton ? Qt::LeftButton : Qt::NoButton;
        for (int x = 5; x < 60; x += 10) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, 5), w.field->mapToGlobal(QPointF(x, 5)), Qt::NoButton, held,
                             Qt::NoModifier);
            QApplication::sendEvent(w.field, &move);
        }
        break;
    }
    case Input::ClickInDialog:
        QTest::mouseClick(dialogField, Qt::LeftButton);
        break;
    case Input::KeyInDialog:
        dialogField->setFocus();
        QTest::keyClicks(dialogField, QStringLiteral("xy"));
        QCOMPARE(dialogField->text(), QStringLiteral("xy"));
        break;
    case Input::ClickOnPushedPage:
        QTest::mouseClick(pushed, Qt::LeftButton);
        break;
    case Input::ClickOnWarning: {
        // The host may hold other labels, or hidden ones, so the right one is found by its text
        // and by being visible.
        QLabel *label = nullptr;
        for (QLabel *candidate : w.host->findChildren<QLabel *>())
            if (candidate->text() == WebSessionGuard::warningText() && candidate->isVisible())
                label = candidate;
        QVERIFY(label);
        QTest::mouseClick(label, Qt::LeftButton);
        break;
    }
    }

    QCOMPARE(w.guard->isWarningShown(), !counts);
    QCOMPARE(w.warningOnScreen(), !counts);
    // This is where the first count would end. Input that counted at 800 s has started a new one,
    // so the session survives; otherwise 800 + 100 = 900 s ends it.
    clock.advance(100s); // 900 s after the start
    QTRY_VERIFY(!w.guard->isSigningOut());
    QCOMPARE(signedIn(*offline.client), counts);
    if (!counts)
        return;
    // Follows the new count to its end: 100 + 679 = 779 s shows nothing, 780 s warns, 780 + 119 =
    // 899 s is still signed in and 900 s signs out.
    clock.advance(679s); // 779 s after the input
    QVERIFY(!w.warningOnScreen());
    clock.advance(1s);
    QVERIFY(w.warningOnScreen());
    clock.advance(119s);
    QVERIFY(signedIn(*offline.client));
    clock.advance(1s); // 900 s after the input
    QTRY_VERIFY(!w.guard->isSigningOut());
    QVERIFY(!signedIn(*offline.client));
}

// The server cannot be reached: the local session ends all the same, once, and the guard is ready again.
void SessionGuardTest::failedServerSignOutStillEndsLocalSession()
{
    OfflineClient offline;
    FakeClock clock;
    GuardedWindow w(offline.client.get(), &clock);
    QSignalSpy events(offline.client.get(), &BackendClient::authStateChanged);

    clock.advance(900s);
    // Checked without waiting: the local session is gone when advance() returns, whatever becomes
    // of the request to the server. Only the guard's own signing-out state has to be waited for
    // below.
    QVERIFY(!signedIn(*offline.client));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().first().value<AuthChangeEvent>(), AuthChangeEvent::signedOut);
    QTRY_VERIFY(!w.guard->isSigningOut());
    // The stored copy has to go as well, or the next start would restore the session that was just
    // ended.
    QCOMPARE(offline.storage.values.value(QStringLiteral("morvane.auth.session")), QString());

    // Input afterwards only starts a new count; nothing more is signed out.
    QTest::mouseClick(w.field, Qt::LeftButton);
    clock.advance(900s);
    QCOMPARE(events.size(), 1);
}

void SessionGuardTest::nobodySignedIn_warningAndExpiryDoNothing()
{
    std::unique_ptr<BackendClient> client = m_backend->newClient();
    FakeClock clock;
    GuardedWindow w(client.get(), &clock);
    QSignalSpy events(client.get(), &BackendClient::authStateChanged);

    // Typing is recorded as activity even with nobody signed in. The fake clock stands still while
    // the keys are sent, so the two times can be compared exactly.
    QTest::keyClicks(w.field, QStringLiteral("mario@example.com"));
    QCOMPARE(w.guard->lastActivity(), clock.now());
    clock.advance(800s);
    QVERIFY(!w.guard->isWarningShown());
    QVERIFY(w.host->visibleTexts().isEmpty());
    // 800 + 200 = 1000 s without input, past both the 780 s and the 900 s limit.
    clock.advance(200s);
    QVERIFY(!w.guard->isSigningOut());
    QCOMPARE(events.size(), 0);
}

// The time away is measured against the same 900 s limit as idle time, so the rows sit on both
// sides of it and far beyond.
void SessionGuardTest::returnToForeground_data()
{
    QTest::addColumn<int>("awaySeconds");
    QTest::addColumn<bool>("stillSignedIn");
    QTest::newRow("899 s away: new count") << 899 << true;
    QTest::newRow("900 s away: signed out at once") << 900 << false;
    QTest::newRow("two hours away") << 7200 << false;
}

// The computer slept: the timers did not fire, only the time moved on.
void SessionGuardTest::returnToForeground()
{
    QFETCH(int, awaySeconds);
    QFETCH(bool, stillSignedIn);

    OfflineClient offline;
    SleepingClock clock;
    GuardedWindow w(offline.client.get(), &clock);
    // The guard is called directly instead of through the application's signal, so the real
    // window's focus plays no part. The sleep has to fall between the two calls.
    w.guard->applicationStateChanged(Qt::ApplicationInactive);
    clock.sleep(std::chrono::seconds(awaySeconds));
    w.guard->applicationStateChanged(Qt::ApplicationActive);
    QTRY_VERIFY(!w.guard->isSigningOut());
    QCOMPARE(signedIn(*offline.client), stillSignedIn);
    if (!stillSignedIn)
        return;
    // Coming back in time counts as activity. After 899 s away the count starts at zero, so the
    // session lasts another 899 s and ends one second later, 1799 s after the start.
    QCOMPARE(w.guard->lastActivity(), clock.now());
    clock.advance(899s);
    QVERIFY(signedIn(*offline.client));
    clock.advance(1s);
    QTRY_VERIFY(!signedIn(*offline.client));
}

void SessionGuardTest::closingSignsOut()
{
    const TestUser user = m_backend->createUser();
    std::unique_ptr<BackendClient> client = m_backend->newClient();
    m_backend->signIn(*client, user.email, user.password);
    FakeClock clock;
    GuardedWindow w(client.get(), &clock);

    // Returns when the sign-out is finished, so the checks below are made once and without
    // polling. With an ordinary asynchronous sign-out they would come too early.
    w.guard->applicationClosing();
    QVERIFY(!signedIn(*client));
    QVERIFY(!w.guard->isSigningOut()); // the close waited for the server's answer
}

// The first two ways go through the guard. The other two call the service directly and leave the
// guard out.
enum class SignOutWay { Idle, Closing, AccountPage, DeviceGate };

void SessionGuardTest::signOutsEndThisDeviceOnly_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("idle") << int(SignOutWay::Idle);
    QTest::newRow("application closing") << int(SignOutWay::Closing);
    QTest::newRow("account page") << int(SignOutWay::AccountPage);
    QTest::newRow("device access gate") << int(SignOutWay::DeviceGate);
}

// Whatever signs a member out on one computer ends that computer's session and leaves the
// member's other devices signed in (a technician's laptop stays signed in after he used the
// owner's computer, closed the application there or left it idle).
void SessionGuardTest::signOutsEndThisDeviceOnly()
{
    QFETCH(int, way);
    const TestUser user = m_backend->createUser();
    std::unique_ptr<BackendClient> client = m_backend->newClient();
    std::unique_ptr<BackendClient> otherDevice = m_backend->newClient();
    // Two sessions of the same user, each with its own refresh token. Both are kept, because the
    // tokens are what tells the sessions apart at the end.
    const Session mine = m_backend->signIn(*client, user.email, user.password);
    const Session other = m_backend->signIn(*otherDevice, user.email, user.password);
    FakeClock clock;
    GuardedWindow w(client.get(), &clock);

    switch (SignOutWay(way)) {
    case SignOutWay::Idle:
        // Equal to the 900 s idle limit.
        clock.advance(15min);
        QTRY_VERIFY(!w.guard->isSigningOut());
        break;
    case SignOutWay::Closing:
        w.guard->applicationClosing();
        break;
    case SignOutWay::AccountPage: {
        // The service is a local object, so the sign-out is awaited before the block ends and
        // destroys it.
        AuthService auth(*client);
        awaitTask(auth.signOut());
        break;
    }
    case SignOutWay::DeviceGate: {
        AppDeviceAccessService service(client.get());
        awaitTask(service.signOut());
        break;
    }
    }

    QVERIFY(!signedIn(*client));
    // Asks the server whether a session can still be renewed. The sending client is signed out by
    // now, so the token in the body is what gets judged.
    const auto refreshWorks = [&](const Session &session) {
        HttpRequest refresh;
        refresh.method = "POST";
        refresh.url = client->endpoint(QStringLiteral("/auth/v1/token?grant_type=refresh_token"));
        refresh.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        refresh.body = QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), session.refreshToken}}).toJson();
        return awaitTask(client->send(refresh)).status == 200;
    };
    // Both halves are needed: a sign-out that stays local would fail the first check, and one that
    // ends all of the user's sessions would fail the second.
    QVERIFY2(!refreshWorks(mine), "the server still holds this computer's session");
    QVERIFY2(refreshWorks(other), "the member's other device was signed out too");
}

MORVANE_TEST_MAIN(SessionGuardTest)
#include "session_guard_test.moc"
