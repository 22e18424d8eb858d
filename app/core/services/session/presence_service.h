#pragma once

#include <QPromise>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class BackendClient;
class Clock;
class QObject;
class Timer;
struct Session;

// Tells the company that the signed-in member is online: the member's row of
// `user_presence` is upserted at start and then every 45 seconds, and removed on
// stop or when the client signs out. Heartbeat failures are dropped; presence is
// a hint, never a blocker.
class PresenceService final
{
public:
    static constexpr std::chrono::seconds kHeartbeatInterval{45};
    // A sign-out waits for the row to go: never long, when the server cannot be reached.
    static constexpr int kRemoveTimeoutMs = 3000;
    // A member counts as online this long after the last heartbeat.
    static constexpr std::chrono::seconds kOnlineWindow{120};

    // The process-wide reporter over BackendClient::instance() and Platform::clock().
    static PresenceService &instance();

    // A reporter over `client` and `clock`; null ones are looked up at each use, as instance() does.
    explicit PresenceService(BackendClient *client = nullptr, Clock *clock = nullptr);
    ~PresenceService();
    PresenceService(const PresenceService &) = delete;
    PresenceService &operator=(const PresenceService &) = delete;

    // A new company (or none running): the previous heartbeat stops without
    // removing its row, one is written at once and then every 45 seconds. The
    // same company: one heartbeat now.
    QCoro::Task<> start(QString companyId);
    // Cancels the heartbeat and forgets the company; with `removePresence` the
    // signed-in user's row of that company goes too (failures dropped).
    QCoro::Task<> stop(bool removePresence = true);

    // How many members of the company were seen in the last 120 seconds, measured by the
    // database's clock (a heartbeat is stamped there too); this member's own heartbeat on its way
    // for the company is waited for first. Failures reach the caller.
    QCoro::Task<int> getOnlineCount(QString companyId);

    const std::optional<QString> &companyId() const { return m_companyId; }
    bool isRunning() const;

private:
    BackendClient &client() const;
    Clock &clock() const;
    QCoro::Task<> heartbeat();
    // The session is dropped before anyone hears of the sign-out: the row goes
    // now, on behalf of the session's still valid access token.
    QCoro::Task<> onSignOut(Session session);
    static QCoro::Task<> removeRow(BackendClient *backend, QString companyId, QString userId, QString accessToken);

    BackendClient *m_client;
    Clock *m_clock;
    std::optional<QString> m_companyId;
    std::unique_ptr<Timer> m_timer;
    std::unique_ptr<QObject> m_signOutWatch; // ends the connection to the client with the service
    // The latest heartbeat, finished once its answer is in: a count waits for it.
    std::shared_ptr<QPromise<void>> m_latestBeat;
};
