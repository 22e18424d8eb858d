#pragma once

#include "models/systems/alarm_area.h"
#include "models/systems/alarm_zone.h"
#include "models/systems/device.h"
#include "pages/systems/device_configuration_page.h"
#include "services/systems/alarm_configuration_service.h"
#include "screen/task_scope.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QTabWidget;

// The areas and zones of one alarm control panel, highest number first, on two tabs. A member
// who may edit systems adds and deletes them and opens the zone file import and export.
class AlarmControlPanelPage final : public DeviceConfigurationPage
{
    Q_OBJECT

public:
    AlarmControlPanelPage(Device device, bool canEdit, QWidget *parent = nullptr);

    QCoro::Task<> addArea();
    QCoro::Task<> addZone();
    QCoro::Task<> deleteArea(AlarmArea area);
    QCoro::Task<> deleteZone(AlarmZone zone);
    // Opens the import and export page; reloads when it reports an import.
    QCoro::Task<> openZoneImport();

    // The zone card's subtitle: its type and "Aree: " with the names of its areas that still
    // exist, joined by " · "; empty when neither is there.
    static QString zoneSubtitle(const AlarmZone &zone, const QList<AlarmArea> &areas);

    const QList<AlarmArea> &areas() const { return m_areas; }
    const QList<AlarmZone> &zones() const { return m_zones; }
    QTabWidget *tabs() const { return m_tabs; }

protected:
    // The areas, then the zones; a failure keeps the lists and shows the retry button.
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;

private:
    void rebuild();
    QWidget *buildAreas();
    QWidget *buildZones();

    std::shared_ptr<AlarmConfigurationService> m_service; // shared with the calls in flight
    QList<AlarmArea> m_areas;
    QList<AlarmZone> m_zones;
    int m_currentTab = 0;

    QPointer<QTabWidget> m_tabs;

private:
    TaskScope m_scope; // last: ends the running work first
};
