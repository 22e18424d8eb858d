#include "services/devices/platform_access_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "services/log.h"

#include <QJsonObject>
#include <QJsonValue>

#include <exception>

PlatformAccessService::PlatformAccessService(BackendClient &client, BackendConfigurationService configurationService)
    : m_client(client)
    , m_configurationService(configurationService)
{}

QCoro::Task<bool> PlatformAccessService::isDeveloper()
{
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        co_return false;
    try {
        QJsonObject params;
        params.insert(QStringLiteral("p_user_id"), user->id);
        const QJsonValue answer = co_await m_client.rpc(QStringLiteral("is_platform_developer"), params).execute();
        co_return answer.isBool() && answer.toBool();
    } catch (const std::exception &error) {
        // An operator whose check fails sees the member's home; never the other way round.
        qCWarning(lcDevices).noquote() << "platform operator check failed:" << logText(error);
        co_return false;
    }
}
