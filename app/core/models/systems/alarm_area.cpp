#include "models/systems/alarm_area.h"

#include "models/common/model_fields.h"
#include "models/systems/alarm_number_field.h"

using namespace model_fields;

AlarmArea::AlarmArea(QString id, QString name, int areaNumber, std::optional<QString> notes)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_areaNumber(areaNumber)
    , m_notes(std::move(notes))
{}

AlarmArea AlarmArea::fromMap(const QJsonObject &row)
{
    requireString(row, QStringLiteral("company_id"));
    requireString(row, QStringLiteral("device_id"));
    return AlarmArea(requireString(row, QStringLiteral("id")), requireString(row, QStringLiteral("name")),
                     requireAlarmNumber(row, QStringLiteral("area_number")),
                     optionalString(row, QStringLiteral("notes")));
}
