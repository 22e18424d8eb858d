#include "models/systems/alarm_zone.h"

#include "models/common/model_fields.h"

AlarmZone::AlarmZone(Fields fields)
    : m_fields(std::move(fields))
{}

AlarmZone AlarmZone::fromMap(const QJsonObject &row, QStringList areaIds)
{
    model_fields::requireString(row, QStringLiteral("company_id"));
    model_fields::requireString(row, QStringLiteral("device_id"));
    return AlarmZone(Fields{
        .id = model_fields::requireString(row, QStringLiteral("id")),
        .name = model_fields::requireString(row, QStringLiteral("name")),
        .zoneNumber = model_fields::requireInt(row, QStringLiteral("zone_number")),
        .zoneType = model_fields::optionalString(row, QStringLiteral("zone_type")),
        .notes = model_fields::optionalString(row, QStringLiteral("notes")),
        .areaIds = std::move(areaIds),
    });
}
