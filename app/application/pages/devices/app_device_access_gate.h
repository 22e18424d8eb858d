#pragma once

#include "models/devices/app_device_session.h"
#include "screen/latest_request.h"
#include "services/devices/app_device_access_service.h"
#include "services/session/session_context.h"
#include "screen/task_scope.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class Text;
class Timer;

// Lets a signed-in user's pages through only while the backend reports this
// device approved for the user: registers the device for the company the session
// context resolved, re-checks every 10 seconds, on return to the foreground and on
// a change of account or company, and shows a status card otherwise. Each answer
// goes to the session context, which becomes a Member on an approved device. A
// customer's contact and a platform operator need no device. `onApproved` runs at
// each passage from not approved to approved. The child is kept while the device
// is approved (hidden under the card during a re-check after a return to the
// foreground).
class AppDeviceAccessGate final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCheckIntervalMs = 10000;

    // A null `context`: the current session context.
    AppDeviceAccessGate(QString userId, std::function<void()> onApproved, QWidget *child = nullptr,
                        QWidget *parent = nullptr, SessionContext *context = nullptr);
    ~AppDeviceAccessGate() override;

    const QString &userId() const { return m_userId; }
    const std::function<void()> &onApproved() const { return m_onApproved; }
    QWidget *child() const { return m_child; }

    bool isApproved() const { return m_approved; }
    bool isChildHidden() const { return m_hidden; }
    bool isCheckRunning() const { return m_checkRunning; }
    // "loading", "pending", "approved", "denied", "revoked", "unavailable",
    // "session_expired", "identity_invalid", or any other state the backend gave.
    const QString &state() const { return m_state; }
    // Whether the application (the child) is what the user sees now.
    bool showsChild() const;

    static QString messageFor(const QString &state);

public slots:
    // One check; dropped while another runs.
    void check();
    // The application came back to the foreground.
    void onResumed();

private:
    struct Answer
    {
        bool allowed = false;
        QString state;
        bool transient = false; // a failure that says nothing about the device
    };

    QCoro::Task<> runCheck();
    QCoro::Task<> signOut();
    QCoro::Task<> replaceIdentity();
    void onSessionChanged();
    void redraw();
    void dropChild();

    QString m_userId;
    std::function<void()> m_onApproved;
    QPointer<QWidget> m_child;
    QPointer<SessionContext> m_context;
    // Shared with the calls in flight: the page may go before they end.
    std::shared_ptr<AppDeviceAccessService> m_service = std::make_shared<AppDeviceAccessService>();
    std::optional<AppDeviceSession> m_session;
    std::optional<QString> m_companyId; // where this session's device is registered
    std::optional<QString> m_identityCompanyId; // where the stored credential failed its checks
    bool m_approved = false;
    bool m_checkRunning = false;
    bool m_hidden = false;
    QString m_state = QStringLiteral("loading");
    LatestRequest m_check; // a session change or a resume makes a running check stale
    std::unique_ptr<Timer> m_timer;

    QStackedLayout *m_stack;
    QWidget *m_childPage;
    QWidget *m_cardPage;
    QLabel *m_icon;
    Text *m_message;
    QProgressBar *m_progress;
    QPushButton *m_verifyButton;
    QPushButton *m_identityButton;
    QPushButton *m_exitButton;

private:
    TaskScope m_scope; // last: ends the running work first
};
