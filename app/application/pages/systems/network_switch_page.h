#pragma once

#include "models/systems/device.h"
#include "models/systems/network_port.h"
#include "pages/systems/device_configuration_page.h"
#include "services/systems/network_configuration_service.h"
#include "screen/task_scope.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QVBoxLayout;

// The ports of one network switch, highest number first; a member who may edit adds, changes
// and deletes them. The system's devices are what a port may link to.
class NetworkSwitchPage final : public DeviceConfigurationPage
{
    Q_OBJECT

public:
    NetworkSwitchPage(Device device, QList<Device> devices, bool canEdit, QWidget *parent = nullptr);

    // The first device of the page's list with that identifier; none for none or no match.
    std::optional<Device> linked(const std::optional<QString> &id) const;
    // Opens the port dialog (none: a new port) and reloads after a save.
    QCoro::Task<> edit(std::optional<NetworkPort> port);
    // Asks, deletes and reloads.
    QCoro::Task<> remove(NetworkPort port);

    // The card's title and subtitle parts joined by " · "; empty when none remains.
    static QString portTitle(const NetworkPort &port);
    static QString portSubtitle(const NetworkPort &port, const std::optional<Device> &linkedDevice);

    const QList<NetworkPort> &ports() const { return m_ports; }

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    // The button adding a port, under the list.
    void finishBody(QWidget *page, QVBoxLayout *outer) override;

private:
    void rebuild();
    QWidget *portCard(const NetworkPort &port, QWidget *parent);

    QList<Device> m_devices;
    std::shared_ptr<NetworkConfigurationService> m_service; // shared with the calls in flight
    QList<NetworkPort> m_ports;

private:
    TaskScope m_scope; // last: ends the running work first
};
