#include "models/servers/server_activation_code.h"

#include "models/common/model_fields.h"

ServerActivationCode ServerActivationCode::fromMap(const QJsonObject &map)
{
    using model_fields::stringOrEmpty;
    ServerActivationCode code;
    code.m_id = stringOrEmpty(map, QStringLiteral("id"));
    code.m_name = stringOrEmpty(map, QStringLiteral("name"));
    code.m_code = stringOrEmpty(map, QStringLiteral("code"));
    code.m_expiresAt = stringOrEmpty(map, QStringLiteral("expires_at"));
    return code;
}
