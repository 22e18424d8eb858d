/*
 * Signs an idle member out by running two counts from the last input, one that warns and one that
 * expires. An event filter on the application object sees each input and calls restart(), which
 * begins both counts again. The timers run whether or not anyone is signed in, so warn() and
 * expire() check the session when they fire. Coming back to the foreground compares clock times
 * instead of relying on the timers, and closing the application runs the same sign-out inside a
 * short nested event loop.
 */
#include "pages/shell/web_session_guard.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "services/log.h"
#include "screen/message_host.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTimer>

#include <exception>
#include <memory>

namespace {

// Holds the close of the application this long at most while the server is told of the sign-out.
constexpr int kCloseSignOutWaitMs = 2000;

// Decides which events begin the idle count again. Moves of the mouse or a tablet pen count only
// with a button held, so a drag keeps the session alive and hovering does not.
bool isInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::NativeGesture:
        return true;
    case QEvent::MouseMove:
        // Moving the mouse over the window without a button held is not work.
        return static_cast<const QMouseEvent *>(event)->buttons() != Qt::NoButton;
    case QEvent::TabletMove:
        return static_cast<const QTabletEvent *>(event)->buttons() != Qt::NoButton;
    default:
        return false;
    }
}

} // namespace

QString WebSessionGuard::warningText()
{
    return QStringLiteral("Sessione in scadenza per inattività. Interagisci con Morvane per mantenerla attiva.");
}

WebSessionGuard::WebSessionGuard(QWidget *child, QWidget *parent)
    : WebSessionGuard(nullptr, nullptr, child, parent)
{
}

// m_ownClient records that a client was passed in. If that client is destroyed later, m_client
// turns null and client() returns null instead of switching to the process-wide one.
WebSessionGuard::WebSessionGuard(BackendClient *client, Clock *clock, QWidget *child, QWidget *parent)
    : PassThroughContainer(child, parent)
    , m_client(client)
    , m_ownClient(client != nullptr)
    , m_clock(clock ? clock : &Platform::clock())
{
    setObjectName(QStringLiteral("WebSessionGuard"));
    m_warningTimer = m_clock->createTimer([this] { warn(); });
    m_expiryTimer = m_clock->createTimer([this] { expire(); });
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        connect(app, &QCoreApplication::aboutToQuit, this, &WebSessionGuard::applicationClosing);
    }
    // A plain QCoreApplication has no application state to follow; m_appState then keeps its
    // initial ApplicationActive.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_appState = QGuiApplication::applicationState();
        connect(gui, &QGuiApplication::applicationStateChanged, this, &WebSessionGuard::applicationStateChanged);
    }
    restart();
}

WebSessionGuard::~WebSessionGuard()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    stopTimers();
}

BackendClient *WebSessionGuard::client() const
{
    if (m_ownClient)
        return m_client.data();
    return BackendClient::isInitialized() ? &BackendClient::instance() : nullptr;
}

// Asked afresh on each call, since a member can sign in or out while the timers run.
bool WebSessionGuard::signedIn() const
{
    const BackendClient *backend = client();
    return backend && backend->currentSession().has_value();
}

void WebSessionGuard::stopTimers()
{
    m_warningTimer->stop();
    m_expiryTimer->stop();
}

void WebSessionGuard::restart()
{
    // Input during a running sign-out must not start the counts again.
    if (m_signingOut)
        return;
    m_lastActivity = m_clock->now();
    stopTimers();
    if (m_warningShown && isVisible()) {
        if (MessageHost *host = MessageHost::of(this))
            host->hideCurrentSnackBar();
        m_warningShown = false;
    }
    // Both counts start together: the warning comes at 780 s and the expiry at 900 s, which leaves
    // the 120 s the snack bar is shown for.
    m_warningTimer->start(kWarningAfter);
    m_expiryTimer->start(kExpiryAfter);
}

void WebSessionGuard::warn()
{
    if (!isVisible() || !signedIn())
        return;
    m_warningShown = true;
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiLiteral(warningText()), kWarningDuration);
}

QCoro::Task<> WebSessionGuard::expire()
{
    if (m_signingOut || !signedIn())
        co_return;
    const auto self = m_scope.self(this);
    // signedIn() has just found a session, so client() is not null here.
    const QPointer<BackendClient> backend(client());
    m_signingOut = true;
    stopTimers();
    try {
        // The client ends the local session before it tells the server, so a
        // failure here leaves nobody signed in on this machine. Idle here, or closed, says
        // nothing of the member's other devices: their sessions stay.
        co_await backend->signOut(SignOutScope::local);
    } catch (const std::exception &error) {
        // The server keeps a session it could not be told about until it expires there; nothing to show.
        qCWarning(lcSession).noquote() << "idle sign-out not told to the server:" << logText(error);
    }
    // The guard may have been destroyed during the wait, so the flag is touched only while it
    // lives. The timers stay stopped until the next input calls restart().
    if (self)
        m_signingOut = false;
}

void WebSessionGuard::applicationStateChanged(Qt::ApplicationState state)
{
    const bool returned = state == Qt::ApplicationActive && m_appState != Qt::ApplicationActive;
    m_appState = state;
    if (!returned)
        return;
    // An absence of 10 minutes gives 600000 ms, below 900000, and counts as activity; one of 16
    // minutes gives 960000 and signs out at once.
    const qint64 idleMs = m_lastActivity.msecsTo(m_clock->now());
    if (idleMs < std::chrono::milliseconds(kExpiryAfter).count())
        restart();
    else
        expire();
}

void WebSessionGuard::applicationClosing()
{
    if (m_signingOut || !signedIn())
        return;
    // The event loop is ending: give the server a short moment to hear of the sign-out.
    auto loop = std::make_shared<QEventLoop>();
    auto done = std::make_shared<bool>(false);
    // The loop and the flag are parameters because a coroutine copies those into its own frame,
    // while captures would go with the temporary lambda. Shared ownership lets a sign-out that
    // outlasts the wait still write to both.
    [](QCoro::Task<> task, std::shared_ptr<QEventLoop> loop, std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await std::move(task);
        *done = true;
        loop->quit();
    }(expire(), loop, done);
    // expire() may finish without suspending. quit() has then run before exec() and would not end
    // it, so the loop is entered only while work is left.
    if (!*done) {
        QTimer::singleShot(kCloseSignOutWaitMs, loop.get(), &QEventLoop::quit);
        loop->exec();
    }
}

bool WebSessionGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (isInput(event))
        restart();
    return PassThroughContainer::eventFilter(watched, event);
}
