#include "models/systems/alarm_zone.h"

#include "models/common/model_fields.h"
#include "models/systems/alarm_number_field.h"

using namespace model_fields;

AlarmZone::AlarmZone(Fields fields)
    : m_fields(std::move(fields))
{}

AlarmZone AlarmZone::fromMap(const QJsonObject &row, QStringList areaIds)
{
    requireString(row, QStringLiteral("company_id"));
    requireString(row, QStringLiteral("device_id"));
    return AlarmZone(Fields{
        .id = requireString(row, QStringLiteral("id")),
        .name = requireString(row, QStringLiteral("name")),
        .zoneNumber = requireAlarmNumber(row, QStringLiteral("zone_number")),
        .zoneType = optionalString(row, QStringLiteral("zone_type")),
        .notes = optionalString(row, QStringLiteral("notes")),
        .areaIds = std::move(areaIds),
    });
}
