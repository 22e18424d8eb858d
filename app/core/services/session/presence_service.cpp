#include "services/session/presence_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "services/log.h"
#include "utils/app_exception.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroFuture>

#include <exception>

PresenceService &PresenceService::instance()
{
    static PresenceService service;
    return service;
}

PresenceService::PresenceService(BackendClient *client, Clock *clock)
    : m_client(client)
    , m_clock(clock)
{
}

PresenceService::~PresenceService() = default;

BackendClient &PresenceService::client() const
{
    return m_client ? *m_client : BackendClient::instance();
}

Clock &PresenceService::clock() const
{
    return m_clock ? *m_clock : Platform::clock();
}

bool PresenceService::isRunning() const
{
    return m_timer && m_timer->isActive();
}

QCoro::Task<> PresenceService::start(QString companyId)
{
    if (m_companyId == companyId && isRunning()) {
        co_await heartbeat();
        co_return;
    }
    co_await stop(false);
    m_companyId = companyId;
    m_signOutWatch = std::make_unique<QObject>();
    // Awaited by the sign-out: the row goes while the session still holds on the server.
    client().addSignOutStep(m_signOutWatch.get(), [this](Session session) { return onSignOut(std::move(session)); });
    m_timer = clock().createTimer([this] { heartbeat(); });
    m_timer->start(kHeartbeatInterval, Timer::Mode::Repeating);
    co_await heartbeat();
}

QCoro::Task<> PresenceService::stop(bool removePresence)
{
    m_timer.reset();
    m_signOutWatch.reset();
    const std::optional<QString> companyId = std::exchange(m_companyId, std::nullopt);
    if (!removePresence || !companyId)
        co_return;
    const std::optional<Session> session = client().currentSession();
    if (!session)
        co_return;
    co_await removeRow(&client(), *companyId, session->user.id, session->accessToken);
}

QCoro::Task<> PresenceService::onSignOut(Session session)
{
    m_timer.reset();
    const std::optional<QString> companyId = std::exchange(m_companyId, std::nullopt);
    // Nothing of the service is touched after the wait: it may be gone by then.
    BackendClient *const backend = &client();
    if (companyId)
        co_await removeRow(backend, *companyId, session.user.id, session.accessToken);
}

QCoro::Task<> PresenceService::removeRow(BackendClient *backend, QString companyId, QString userId,
                                         QString accessToken)
{
    try {
        co_await backend->from(QStringLiteral("user_presence"))
            .remove()
            .eq(QStringLiteral("company_id"), companyId)
            .eq(QStringLiteral("user_id"), userId)
            .withAccessToken(accessToken)
            .timeout(kRemoveTimeoutMs)
            .execute();
    } catch (const std::exception &error) {
        // A row left behind only reads as online until it is older than two minutes.
        qCInfo(lcSession).noquote() << "presence not cleared:" << logText(error);
    }
}

QCoro::Task<int> PresenceService::getOnlineCount(QString companyId)
{
    // Only the client after the wait: the reporter may be gone by then, and the client too.
    const QPointer<BackendClient> backend = &client();
    // A count read beside the first heartbeat would leave the member out until the next one.
    if (m_latestBeat && m_companyId == companyId) {
        QFuture<void> beat = m_latestBeat->future();
        co_await beat;
        if (!backend)
            throw StateException(QStringLiteral("Sessione non disponibile."));
    }
    // The view compares with the database's now(): a client clock minutes off changes nothing.
    auto counting = backend->from(QStringLiteral("user_presence_online"))
                        .select(QStringLiteral("user_id"))
                        .eq(QStringLiteral("company_id"), companyId)
                        .count();
    const qint64 count = co_await std::move(counting);
    co_return static_cast<int>(count);
}

QCoro::Task<> PresenceService::heartbeat()
{
    const std::optional<QString> companyId = m_companyId;
    if (!companyId)
        co_return;
    BackendClient &backend = client();
    const std::optional<User> user = backend.currentUser();
    if (!user)
        co_return;
    QJsonObject row;
    row.insert(QStringLiteral("company_id"), *companyId);
    row.insert(QStringLiteral("user_id"), user->id);
    // The backend stamps the row with its own time; this one only serves a server without that rule.
    row.insert(QStringLiteral("last_seen_at"), clock().now().toUTC().toString(Qt::ISODateWithMs));
    const auto beat = std::make_shared<QPromise<void>>();
    beat->start();
    m_latestBeat = beat;
    try {
        co_await backend.from(QStringLiteral("user_presence"))
            .upsert(row, QStringLiteral("company_id,user_id"))
            .execute();
    } catch (const std::exception &error) {
        // Dropped: the next beat tries again.
        qCInfo(lcSession).noquote() << "presence heartbeat not sent:" << logText(error);
    }
    beat->finish(); // counts waiting for it go on
}
