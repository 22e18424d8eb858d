#pragma once

#include "models/notifications/push_notice.h"
#include "platform/clock.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class FirebaseMessagingService;
class Preferences;
class QNetworkAccessManager;
class QNetworkReply;

// The process-wide keeper of this device's push registrations at the relay. It registers and
// revokes them, polls the relay every 10 s for new notices while a member's session runs, and
// keeps the device registered while the user wants notices. It follows the user through
// PushSessionService, not through sign-ins of its own. Operations that change registrations run
// one after another; `busy` is true while one runs and `busyChanged` tells the pages.
class CommunicationsPushService final : public QObject
{
    Q_OBJECT

public:
    // Relay calls: 20 s until the answer starts, then 20 s for its body.
    static constexpr int kResponseTimeoutMs = 20000;
    static constexpr int kBodyTimeoutMs = 20000;
    static constexpr int kPollIntervalMs = 10000;
    static constexpr int kRestoreIntervalMs = 30000;
    static constexpr int kMaxStoredRegistrations = 40;
    static constexpr int kMaxSeenEvents = 100;

    static const QString kRegistrationsKey;
    static const QString kEnabledPrefix;
    static const QString kCategoriesPrefix;
    static const QString kTokenPrefix; // secure storage, + the registration id

    // The live service; a disposed one is replaced by a new one at the next call.
    static CommunicationsPushService &instance();

    // The one-time start: reads the stored registrations (all inactive), revokes them, then
    // polls and restores on timers. Every call waits for the same start and sees its outcome.
    QCoro::Task<> initialize();
    // Waits for the start, then registers this device again for the signed-in user when wanted.
    QCoro::Task<> restoreAfterDeviceApproval();
    // A member's session began (PushSessionService): notices and registrations follow `userId`;
    // another user's registrations are revoked and the seen notices forgotten.
    QCoro::Task<> beginMemberSession(QString userId);
    // A member's session ended: once its user is no longer the one signed in (sign-out, another
    // account), that user's registrations are revoked and the seen notices forgotten. A change of
    // company or an unapproved device keeps them.
    void endMemberSession();

    bool enabledFor(const QString &companyId) const;
    QCoro::Task<> enable(QString companyId);
    QCoro::Task<> enable(QString companyId, bool prompt);
    QCoro::Task<> disable();
    // Reads the category choices of this device's registration for the company.
    QCoro::Task<QHash<QString, bool>> devicePreferences(QString companyId);
    // Changes the listed categories and gives the choices that result.
    QCoro::Task<QHash<QString, bool>> devicePreferences(QString companyId, QHash<QString, bool> values);

    bool busy() const { return m_busy; }
    QString lastNotice() const { return m_lastNotice; }
    // The data of the messages in the relay's answer to a poll for the company that may be shown.
    static QList<QJsonObject> noticesFromPoll(const QJsonObject &answer, const QString &companyId);
    // The records as kept in memory (tokens included).
    QList<QJsonObject> registrations() const { return m_registrations; }

    // The tapped notice, only when it belongs to the signed-in user; it is then
    // cleared. Otherwise nothing, and the notice stays for its own user.
    std::optional<PushNotice> takePendingNotification();

    // Announces a notice of the given category as a newly accepted message would.
    void acceptMessage(const PushNotice &message);
    // Keeps a tapped notice for its user and tells the shell.
    void openNotice(const PushNotice &notice);

    FirebaseMessagingService &messaging() const { return *m_messaging; }

    // Stops the timers and every subscription, ends running relay calls and releases the listeners.
    void dispose();

signals:
    void notices();
    void opened();
    void busyChanged();
    // Registrations or their state changed.
    void changed();
    void initializeFinished();
    void chainReleased();

private:
    explicit CommunicationsPushService(QObject *parent = nullptr);

    enum class Start
    {
        NotStarted,
        Running,
        Done
    };

    QCoro::Task<QJsonObject> relayCall(QString operation, QJsonObject request, bool withToken);
    QCoro::Task<> start();
    QCoro::Task<> loadStored();
    QCoro::Task<> save();
    QCoro::Task<> revocationPass();
    // The list saved, then the revocations it holds sent (not when the service went meanwhile).
    QCoro::Task<> saveThenRevoke();
    QCoro::Task<> acquireChain();
    void releaseChain();
    QCoro::Task<> enableSteps(QString companyId, bool prompt, int generation);
    QCoro::Task<> registerDevice(QString companyId, QString installation, QString credential, int generation,
                                 QString userId);
    QCoro::Task<> disableSteps();
    QCoro::Task<> afterUserChange(std::optional<QString> userId);
    QCoro::Task<> restore(std::optional<QString> userId);
    QCoro::Task<> deviceCheck(QString companyId, QString userId, int generation);
    QCoro::Task<> pollCycle();
    QCoro::Task<QHash<QString, bool>> choices(QString companyId, std::optional<QHash<QString, bool>> values);
    void onAuthChanged(std::optional<QString> userId);
    void onForegroundMessage(const std::optional<QString> &from, const QJsonObject &data);
    void onOpenedMessage(const std::optional<QString> &from, const QJsonObject &data);
    void announce(const QJsonObject &data);
    void deactivateAll();
    bool wanted(const QString &companyId, const QString &userId, int generation) const;
    qint64 nowMs() const;
    std::optional<QString> signedInUserId() const;
    QString accessToken() const;

    // Started: the stores are looked up at each use (Platform::preferences()), never kept, so a
    // store replaced after the start (tests do) is never used after it is gone.
    bool m_storesReady = false;
    QNetworkAccessManager *m_network = nullptr;
    QSet<QNetworkReply *> m_replies;
    FirebaseMessagingService *m_messaging = nullptr;
    QList<QJsonObject> m_registrations;
    QHash<QString, QString> m_storedTokens; // registration id → token as secure storage holds it
    std::optional<QString> m_currentUserId;
    int m_generation = 0;
    bool m_busy = false;
    bool m_chainRunning = false;
    bool m_disposed = false;
    Start m_start = Start::NotStarted;
    std::exception_ptr m_startFailure;
    QStringList m_seenEvents;
    QString m_lastNotice;
    std::optional<PushNotice> m_pending;
    std::unique_ptr<Timer> m_restoreTimer;
    std::unique_ptr<Timer> m_pollTimer;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_pollRunning = false;
    bool m_restoreRunning = false;
    bool m_restoreAgain = false;
};
