#include "models/systems/alarm_area.h"

#include "models/common/model_fields.h"

AlarmArea::AlarmArea(QString id, QString name, int areaNumber, std::optional<QString> notes)
    : m_id(std::move(id))
    , m_name(std::move(name))
    , m_areaNumber(areaNumber)
    , m_notes(std::move(notes))
{}

AlarmArea AlarmArea::fromMap(const QJsonObject &row)
{
    model_fields::requireString(row, QStringLiteral("company_id"));
    model_fields::requireString(row, QStringLiteral("device_id"));
    return AlarmArea(model_fields::requireString(row, QStringLiteral("id")),
                     model_fields::requireString(row, QStringLiteral("name")),
                     model_fields::requireInt(row, QStringLiteral("area_number")),
                     model_fields::optionalString(row, QStringLiteral("notes")));
}
