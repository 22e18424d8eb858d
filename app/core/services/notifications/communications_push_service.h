#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

// The data of one push message: "companyId", "userId" and, when the message
// had them, "category" and "entityId".
using PushNotice = QHash<QString, QString>;

// The process-wide receiver of push notices. The delivery channel hands every
// accepted message to acceptMessage and every tapped notice to openNotice; the
// root view listens to `notices` and `opened`.
class CommunicationsPushService final : public QObject
{
    Q_OBJECT

public:
    static CommunicationsPushService &instance();

    // The one-time start. Every call waits for the same start and sees its outcome.
    QCoro::Task<> initialize();
    // Waits for the start, then registers this device again for the signed-in
    // user and current company (called once a device has been approved).
    QCoro::Task<> restoreAfterDeviceApproval();

    // The Italian text for the category of the last accepted message.
    QString latestNoticeText() const { return m_latestNoticeText; }
    static QString noticeTextFor(const QString &category);

    // The tapped notice, only when it belongs to the signed-in user; it is then
    // cleared. Otherwise nothing, and the notice stays for its own user.
    std::optional<PushNotice> takePendingNotification();

    void acceptMessage(const PushNotice &message);
    void openNotice(const PushNotice &notice);

signals:
    void notices();
    void opened();
    void initializeFinished();

private:
    explicit CommunicationsPushService(QObject *parent = nullptr);

    enum class Start
    {
        NotStarted,
        Running,
        Done
    };
    Start m_start = Start::NotStarted;
    std::exception_ptr m_startFailure;
    QString m_latestNoticeText;
    std::optional<PushNotice> m_pending;
};
