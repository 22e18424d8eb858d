#include "models/servers/company_server.h"

#include "models/common/model_fields.h"

CompanyServer CompanyServer::fromMap(const QJsonObject &map)
{
    using model_fields::stringOrEmpty;
    CompanyServer server;
    server.m_id = stringOrEmpty(map, QStringLiteral("id"));
    server.m_name = stringOrEmpty(map, QStringLiteral("name"));
    server.m_machineName = stringOrEmpty(map, QStringLiteral("machine_name"));
    server.m_version = stringOrEmpty(map, QStringLiteral("version"));
    server.m_lastHeartbeatAt = stringOrEmpty(map, QStringLiteral("last_heartbeat_at"));
    const QJsonValue disabledAt = map.value(QLatin1String("disabled_at"));
    server.m_disabled = !(disabledAt.isUndefined() || disabledAt.isNull())
                        || stringOrEmpty(map, QStringLiteral("status")) == u"disabled";
    return server;
}

bool CompanyServer::isOnline(const QDateTime &now) const
{
    if (m_disabled)
        return false;
    const QDateTime heartbeat = QDateTime::fromString(m_lastHeartbeatAt, Qt::ISODateWithMs);
    if (!heartbeat.isValid())
        return false;
    return now.toUTC().toMSecsSinceEpoch() - heartbeat.toUTC().toMSecsSinceEpoch() < kOnlineSeconds * 1000;
}
