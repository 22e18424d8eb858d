#pragma once

#include "models/systems/alarm_area.h"
#include "models/systems/alarm_zone.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// Reads and writes the areas and zones of an alarm control panel. Holds the client only; the
// backend's rules decide who may read or write and that every row stays on its panel.
class AlarmConfigurationService final
{
public:
    // What a zone is written with: the name trimmed, type and notes trimmed and blank as null,
    // the number as given; the zone's links become exactly `areaIds`.
    struct ZoneValues
    {
        QStringList areaIds{};
        QString name{};
        std::optional<QString> notes{};
        int zoneNumber = 0;
        std::optional<QString> zoneType{};
    };

    struct CreateZoneArgs : ZoneValues
    {
        QString companyId{};
        QString deviceId{};
    };

    struct UpdateZoneArgs : ZoneValues
    {
        QString zoneId{};
    };

    static constexpr int kPageSize = 1000;

    explicit AlarmConfigurationService(BackendClient &client);

    // Highest number first (then by id).
    QCoro::Task<QList<AlarmArea>> getAreas(QString deviceId);
    // Highest number first, each with its area ids in link order; links of unknown zones ignored.
    QCoro::Task<QList<AlarmZone>> getZones(QString deviceId);

    QCoro::Task<> createArea(QString companyId, QString deviceId, QString name, int areaNumber,
                             std::optional<QString> notes);
    QCoro::Task<> createArea(QString companyId, QString deviceId, QString name, int areaNumber);
    // The backend drops the area's links; its zones stay. Fails when no row was deleted.
    QCoro::Task<> deleteArea(QString areaId);

    // A zone and its links are written in one backend transaction: a refused link writes nothing.
    QCoro::Task<> createZone(CreateZoneArgs args);
    QCoro::Task<> updateZone(UpdateZoneArgs args);
    // The backend drops the zone's links. Fails when no row was deleted.
    QCoro::Task<> deleteZone(QString zoneId);

private:
    QCoro::Task<> saveZone(std::optional<QString> zoneId, QString companyId, QString deviceId, ZoneValues values);

    BackendClient &m_client;
};
