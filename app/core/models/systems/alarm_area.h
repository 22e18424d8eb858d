#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One row of `alarm_areas`: an area (partition) of an alarm control panel. An immutable value.
class AlarmArea final
{
public:
    AlarmArea(QString id, QString name, int areaNumber, std::optional<QString> notes = std::nullopt);

    // `id`, `company_id`, `device_id` and `name` must be texts and `area_number` a whole number;
    // otherwise FormatException. Nothing is trimmed.
    static AlarmArea fromMap(const QJsonObject &row);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    int areaNumber() const { return m_areaNumber; }
    const std::optional<QString> &notes() const { return m_notes; }

    bool operator==(const AlarmArea &other) const = default;

private:
    QString m_id;
    QString m_name;
    int m_areaNumber = 0;
    std::optional<QString> m_notes;
};
