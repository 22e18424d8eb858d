#pragma once

#include "models/communications/chat_snapshot.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// Between the native messenger and the chat page in the hidden frame: keeps the page's last
// published state, the failure text and the overlay flag, and turns each command into one
// envelope for the page whose answer it waits for. Knows nothing of web views or channels:
// the frame checks those before a message arrives here and adds the channel on the way out.
class ChatBridge final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCommandTimeoutMs = 180000;

    // Delivers one envelope to the page; its completion answers nothing, only a result does.
    using Sender = std::function<QCoro::Task<>(QJsonObject envelope)>;

    explicit ChatBridge(QObject *parent = nullptr);
    ~ChatBridge() override;

    void setSender(Sender sender);
    bool hasSender() const { return static_cast<bool>(m_sender); }

    const std::optional<ChatSnapshot> &snapshot() const { return m_snapshot; }
    const std::optional<QString> &error() const { return m_error; }
    bool overlayVisible() const { return m_overlayVisible; }
    int commandCounter() const { return m_commandCounter; }
    int pendingCount() const { return static_cast<int>(m_pending.size()); }
    bool isDisposed() const { return m_disposed; }

    // One page message (or the frame's own failure), applied by its "type".
    void receive(const QJsonObject &message);
    // The page's answer to the action; StateException with the page's text, or a time-out after 180 s.
    QCoro::Task<QJsonObject> command(QString action, QJsonObject args);
    QCoro::Task<QJsonObject> command(QString action);
    void showOverlay(bool visible);
    // The messenger's retry: back to waiting without a notification, before it replaces the frame.
    void resetLink();
    // Drops sender and snapshot, fails every waiting command with "Chat chiusa." and lets the observers go.
    void dispose();

    struct Pending;

signals:
    void changed();

private:
    Sender m_sender;
    std::optional<ChatSnapshot> m_snapshot;
    std::optional<QString> m_error;
    bool m_overlayVisible = false;
    int m_commandCounter = 0;
    bool m_disposed = false;
    QHash<QString, std::shared_ptr<Pending>> m_pending;
};
