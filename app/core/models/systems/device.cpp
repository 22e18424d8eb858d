#include "models/systems/device.h"

#include "models/common/model_fields.h"

Device::Device(Fields fields)
    : m_fields(std::move(fields))
{}

Device Device::fromMap(const QJsonObject &row)
{
    model_fields::requireString(row, QStringLiteral("customer_id"));
    model_fields::requireString(row, QStringLiteral("system_id"));
    return Device(Fields{
        .id = model_fields::requireString(row, QStringLiteral("id")),
        .companyId = model_fields::requireString(row, QStringLiteral("company_id")),
        .name = model_fields::requireString(row, QStringLiteral("name")),
        .deviceType = model_fields::optionalString(row, QStringLiteral("device_type")),
        .moduleCode = model_fields::optionalString(row, QStringLiteral("module_code")),
        .deviceRole = model_fields::optionalString(row, QStringLiteral("device_role")),
        .brand = model_fields::optionalString(row, QStringLiteral("brand")),
        .model = model_fields::optionalString(row, QStringLiteral("model")),
        .serialNumber = model_fields::optionalString(row, QStringLiteral("serial_number")),
        .location = model_fields::optionalString(row, QStringLiteral("location")),
        .zoneNumber = model_fields::optionalString(row, QStringLiteral("zone_number")),
        .notes = model_fields::optionalString(row, QStringLiteral("notes")),
    });
}
