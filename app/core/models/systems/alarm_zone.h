#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One row of `alarm_zones` with the ids of the areas it is linked to, in the order the links
// arrived and each once. An id may name an area that no longer exists. An immutable value.
class AlarmZone final
{
public:
    struct Fields
    {
        QString id;
        QString name;
        int zoneNumber = 0;
        std::optional<QString> zoneType;
        std::optional<QString> notes;
        QStringList areaIds;

        bool operator==(const Fields &other) const = default;
    };

    explicit AlarmZone(Fields fields);

    // As AlarmArea::fromMap, with `zone_number`; `areaIds` as given.
    static AlarmZone fromMap(const QJsonObject &row, QStringList areaIds);

    const QString &id() const { return m_fields.id; }
    const QString &name() const { return m_fields.name; }
    int zoneNumber() const { return m_fields.zoneNumber; }
    const std::optional<QString> &zoneType() const { return m_fields.zoneType; }
    const std::optional<QString> &notes() const { return m_fields.notes; }
    const QStringList &areaIds() const { return m_fields.areaIds; }

    bool operator==(const AlarmZone &other) const = default;

private:
    Fields m_fields;
};
