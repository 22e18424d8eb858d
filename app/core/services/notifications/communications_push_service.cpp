#include "services/notifications/communications_push_service.h"

#include "backend_client/backend_client.h"

#include <QCoreApplication>
#include <QPointer>

#include <QCoro/QCoroSignal>

CommunicationsPushService::CommunicationsPushService(QObject *parent)
    : QObject(parent)
{}

CommunicationsPushService &CommunicationsPushService::instance()
{
    static QPointer<CommunicationsPushService> service;
    if (!service)
        service = new CommunicationsPushService(QCoreApplication::instance());
    return *service;
}

QCoro::Task<> CommunicationsPushService::initialize()
{
    if (m_start == Start::Running)
        co_await qCoro(this, &CommunicationsPushService::initializeFinished);
    if (m_start == Start::Done) {
        if (m_startFailure)
            std::rethrow_exception(m_startFailure);
        co_return;
    }
    m_start = Start::Running;
    // Nothing is registered with a relay yet, so the start has no step that can
    // fail; the flag still makes every later caller share this one start.
    m_start = Start::Done;
    emit initializeFinished();
}

QCoro::Task<> CommunicationsPushService::restoreAfterDeviceApproval()
{
    co_await initialize();
}

QString CommunicationsPushService::noticeTextFor(const QString &category)
{
    if (category == QLatin1String("interventions"))
        return QStringLiteral("Hai un aggiornamento sugli interventi.");
    if (category == QLatin1String("surveys"))
        return QStringLiteral("Hai un aggiornamento sui sopralluoghi.");
    if (category == QLatin1String("tickets"))
        return QStringLiteral("Hai un aggiornamento sui ticket.");
    if (category == QLatin1String("materials"))
        return QStringLiteral("Hai un aggiornamento sulle richieste materiale.");
    if (category == QLatin1String("devices"))
        return QStringLiteral("Un utente richiede l’autorizzazione di un dispositivo.");
    return QStringLiteral("Hai nuove comunicazioni aziendali.");
}

std::optional<PushNotice> CommunicationsPushService::takePendingNotification()
{
    if (!m_pending || !BackendClient::isInitialized())
        return std::nullopt;
    const std::optional<User> user = BackendClient::instance().currentUser();
    if (!user || user->id.isEmpty() || m_pending->value(QStringLiteral("userId")) != user->id)
        return std::nullopt;
    return std::exchange(m_pending, std::nullopt);
}

void CommunicationsPushService::acceptMessage(const PushNotice &message)
{
    m_latestNoticeText = noticeTextFor(message.value(QStringLiteral("category")));
    emit notices();
}

void CommunicationsPushService::openNotice(const PushNotice &notice)
{
    m_pending = notice;
    emit opened();
}
