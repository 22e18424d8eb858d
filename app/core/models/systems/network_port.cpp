#include "models/systems/network_port.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

using namespace model_fields;

namespace {

int requireWholeNumber(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        throw FormatException(QStringLiteral("Valore non valido nel campo ") + key + u'.');
    return static_cast<int>(number);
}

QString textOr(const QJsonObject &row, const QString &key, const QString &fallback)
{
    return optionalString(row, key).value_or(fallback);
}

} // namespace

NetworkPort::NetworkPort(Fields fields)
    : m_fields(std::move(fields))
{}

NetworkPort NetworkPort::fromMap(const QJsonObject &row)
{
    requireString(row, QStringLiteral("company_id"));
    requireString(row, QStringLiteral("device_id"));
    return NetworkPort(Fields{
        .id = requireString(row, QStringLiteral("id")),
        .portNumber = requireWholeNumber(row, QStringLiteral("port_number")),
        .name = optionalString(row, QStringLiteral("name")),
        .portType = textOr(row, QStringLiteral("port_type"), QStringLiteral("rj45")),
        .poe = boolOr(row, QStringLiteral("poe"), false),
        .vlan = optionalString(row, QStringLiteral("vlan")),
        .mode = textOr(row, QStringLiteral("mode"), QStringLiteral("access")),
        .connectedDeviceId = optionalString(row, QStringLiteral("connected_device_id")),
        .connectedLabel = optionalString(row, QStringLiteral("connected_label")),
        .notes = optionalString(row, QStringLiteral("notes")),
    });
}
