#include "models/systems/network_port.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

NetworkPort::NetworkPort(Fields fields)
    : m_fields(std::move(fields))
{}

NetworkPort NetworkPort::fromMap(const QJsonObject &row)
{
    model_fields::requireString(row, QStringLiteral("company_id"));
    model_fields::requireString(row, QStringLiteral("device_id"));
    return NetworkPort(Fields{
        .id = model_fields::requireString(row, QStringLiteral("id")),
        .portNumber = model_fields::requireInt(row, QStringLiteral("port_number")),
        .name = model_fields::optionalString(row, QStringLiteral("name")),
        .portType = model_fields::stringOr(row, QStringLiteral("port_type"), QStringLiteral("rj45")),
        .poe = model_fields::boolOr(row, QStringLiteral("poe"), false),
        .vlan = model_fields::optionalString(row, QStringLiteral("vlan")),
        .mode = model_fields::stringOr(row, QStringLiteral("mode"), QStringLiteral("access")),
        .connectedDeviceId = model_fields::optionalString(row, QStringLiteral("connected_device_id")),
        .connectedLabel = model_fields::optionalString(row, QStringLiteral("connected_label")),
        .notes = model_fields::optionalString(row, QStringLiteral("notes")),
    });
}
