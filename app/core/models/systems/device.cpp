#include "models/systems/device.h"

#include "models/common/model_fields.h"

using namespace model_fields;

Device::Device(Fields fields)
    : m_fields(std::move(fields))
{}

Device Device::fromMap(const QJsonObject &row)
{
    requireString(row, QStringLiteral("customer_id"));
    requireString(row, QStringLiteral("system_id"));
    return Device(Fields{
        .id = requireString(row, QStringLiteral("id")),
        .companyId = requireString(row, QStringLiteral("company_id")),
        .name = requireString(row, QStringLiteral("name")),
        .deviceType = optionalString(row, QStringLiteral("device_type")),
        .moduleCode = optionalString(row, QStringLiteral("module_code")),
        .deviceRole = optionalString(row, QStringLiteral("device_role")),
        .brand = optionalString(row, QStringLiteral("brand")),
        .model = optionalString(row, QStringLiteral("model")),
        .serialNumber = optionalString(row, QStringLiteral("serial_number")),
        .location = optionalString(row, QStringLiteral("location")),
        .zoneNumber = optionalString(row, QStringLiteral("zone_number")),
        .notes = optionalString(row, QStringLiteral("notes")),
    });
}
