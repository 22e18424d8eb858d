#pragma once

#include "screen/pass_through_container.h"
#include "screen/task_scope.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

class BackendClient;
class Clock;
class Timer;

// Signs the user out after 15 minutes without input, with a snack bar two
// minutes before. It surrounds the navigator in every state and watches the
// input of the whole application (every page and dialog) through an
// application-wide event filter that never takes an event from its target.
class WebSessionGuard final : public PassThroughContainer
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kWarningAfter{780};
    static constexpr std::chrono::seconds kExpiryAfter{900};
    static constexpr std::chrono::seconds kWarningDuration{120};
    static QString warningText();

    // Uses the process-wide backend client and Platform::clock().
    explicit WebSessionGuard(QWidget *child = nullptr, QWidget *parent = nullptr);
    // `client` null: the process-wide one; `clock` null: Platform::clock(). Neither is owned.
    WebSessionGuard(BackendClient *client, Clock *clock, QWidget *child = nullptr, QWidget *parent = nullptr);
    ~WebSessionGuard() override;

    QDateTime lastActivity() const { return m_lastActivity; }
    bool isWarningShown() const { return m_warningShown; }
    bool isSigningOut() const { return m_signingOut; }

    // Counts as input: a new count from now, the warning withdrawn.
    void restart();
    // Signs out a signed-in user now; the local session ends even when the server cannot be told.
    QCoro::Task<> expire();

    // The application came back to the foreground or went elsewhere.
    void applicationStateChanged(Qt::ApplicationState state);
    // The application is being closed: a signed-in user is signed out before it goes.
    void applicationClosing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    BackendClient *client() const;
    bool signedIn() const;
    void warn();
    void stopTimers();

    QPointer<BackendClient> m_client;
    bool m_ownClient = false; // false: resolved from the process-wide client when needed
    Clock *m_clock;
    std::unique_ptr<Timer> m_warningTimer;
    std::unique_ptr<Timer> m_expiryTimer;
    QDateTime m_lastActivity;
    bool m_warningShown = false;
    bool m_signingOut = false;
    Qt::ApplicationState m_appState = Qt::ApplicationActive;

private:
    TaskScope m_scope; // last: ends the running work first
};
