#pragma once

#include "models/systems/device.h"
#include "models/systems/network_port.h"
#include "screen/loading_page.h"
#include "services/systems/network_configuration_service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The ports of one network switch, highest number first; a member who may edit adds, changes
// and deletes them. The system's devices are what a port may link to.
class NetworkSwitchPage final : public LoadingPage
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

    const Device &device() const { return m_device; }
    bool canEdit() const { return m_canEdit; }
    const QList<NetworkPort> &ports() const { return m_ports; }

protected:
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    QWidget *buildFailure(QWidget *parent) override;
    void showFailure(const QString &text) override;

private:
    void rebuild();
    QWidget *portCard(const NetworkPort &port, QWidget *parent);
    QCoro::Task<> removeOnce(NetworkPort port);

    Device m_device;
    QList<Device> m_devices;
    bool m_canEdit;
    bool m_removing = false;
    std::shared_ptr<NetworkConfigurationService> m_service; // shared with the calls in flight
    QList<NetworkPort> m_ports;

    QVBoxLayout *m_bodyLayout = nullptr;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_failure;
};
