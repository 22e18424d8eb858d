#pragma once

#include "platform/web_view.h"
#include "services/communications/communications_file_transfer.h"
#include "screen/task_scope.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ChatBridge;
class QLabel;
class Timer;

// Runs the relay's chat page in an embedded web view and joins it to the messenger through the
// chat bridge. It loads exactly one page of the relay, lets it reach the application only through
// three handlers ("morvaneChat", "morvaneAuthorize", "morvaneFiles") and fails closed: the first
// problem ends the frame for good and reports a failure to the bridge; a new frame starts again.
class CommunicationsFrame final : public QWidget
{
    Q_OBJECT

public:
    using Authorize = std::function<QCoro::Task<QJsonObject>(QStringList participants)>;

    static constexpr int kWatchdogMs = 60000;
    static constexpr int kAuthorizeTimeoutMs = 60000;
    static constexpr int kMaxPrintTitle = 250;
    static constexpr int kMaxPrintLines = 10000;
    static constexpr qsizetype kMaxPrintCharacters = 1000000;

    // On the configured relay origin, with the profile of the process-wide client's backend and user.
    CommunicationsFrame(Authorize authorize, ChatBridge *bridge, QWidget *parent = nullptr);
    // On the given relay origin and profile folder (empty: no profile can be made).
    CommunicationsFrame(Authorize authorize, ChatBridge *bridge, QUrl origin, QString profilePath, QWidget *parent);
    ~CommunicationsFrame() override;

    // The profile folder of a backend and user under the local data folder; empty without one.
    static QString profileFolder(const QUrl &backendUrl, const QString &userId);
    // Removes every chat profile folder but the signed-in user's that no frame uses now; a folder
    // in use goes when its frame does. Runs when a member's session starts and ends (ChatSessionService).
    static void sweepProfiles();

    const QString &channel() const { return m_channel; }
    QUrl pageUrl() const { return m_url; }
    bool isClosed() const { return m_closed; }
    bool isReady() const { return m_ready; }
    std::optional<QString> failureText() const { return m_failureText; }

    // Ends the frame: handlers removed, the transfer's buffer zeroed, the view and its profile let go.
    void dispose();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void open();
    void prepare();
    void created();
    void fail(std::optional<QString> text = std::nullopt);
    void rebuild();
    bool shown() const;
    bool permitsCurrentUrl() const;
    bool gate(const WebViewCall &call) const;

    QCoro::Task<> deliver(QJsonObject envelope);
    void onChat(const WebViewCall &call, WebView::Answer answer);
    QCoro::Task<> onAuthorize(WebViewCall call, WebView::Answer answer);
    QCoro::Task<> onFiles(WebViewCall call, WebView::Answer answer);
    QCoro::Task<> onPermission(WebViewPermissionRequest request, std::function<void(bool)> answer);
    QCoro::Task<std::optional<CommunicationPickedFile>> pickFile();
    QCoro::Task<bool> saveFile(QString name, QByteArray bytes);

    Authorize m_authorize;
    QPointer<ChatBridge> m_bridge;
    QUrl m_origin;
    QString m_channel;
    QUrl m_url;
    QString m_profilePath;
    std::unique_ptr<CommunicationsFileTransfer> m_files;
    std::unique_ptr<WebView> m_view;
    std::unique_ptr<Timer> m_watchdog;
    QWidget *m_progress = nullptr;
    QLabel *m_failureLabel = nullptr;
    bool m_opened = false;
    bool m_disposed = false;
    bool m_ready = false;
    bool m_closed = false;
    bool m_authorizing = false;
    bool m_prompting = false;
    std::optional<QString> m_failureText;

private:
    TaskScope m_scope; // last: ends the running work first
};
