/*
 * Turns one JSON row of the server list into a ServerNode, passing the text columns through one
 * shared reader and working out the disabled flag from two columns.
 */
#include "models/servers/server_node.h"

#include "models/support/support_fields.h"

#include <QJsonValue>

ServerNode ServerNode::fromMap(const QJsonObject &row)
{
    const auto text = [&row](const char *key) { return support_fields::valueText(row.value(QLatin1String(key))); };
    ServerNode node;
    node.m_id = text("id");
    node.m_companyId = text("company_id");
    node.m_companyName = text("company_name");
    node.m_name = text("name");
    node.m_machineName = text("machine_name");
    node.m_version = text("version");
    node.m_buildNumber = text("build_number");
    node.m_operatingSystem = text("operating_system");
    node.m_localIp = text("local_ip");
    node.m_lastHeartbeatAt = text("last_heartbeat_at");
    const QJsonValue disabledAt = row.value(QLatin1String("disabled_at"));
    // Either sign is enough: with status "active", any disabled_at that is neither null nor absent
    // still counts as disabled.
    node.m_disabled = row.value(QLatin1String("status")).toString() == QLatin1String("disabled")
                      || !(disabledAt.isNull() || disabledAt.isUndefined());
    return node;
}
