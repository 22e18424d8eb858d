#pragma once

#include "models/systems/network_port.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// Reads and writes the ports of a network switch. Holds the client only; the backend's rules
// decide who may read or write, and that linked devices belong to the port's company.
class NetworkConfigurationService final
{
public:
    // What a port is written with; name, VLAN, destination and notes are stored trimmed, blank
    // as null; type, mode and the link as chosen.
    struct PortValues
    {
        int portNumber = 0;
        std::optional<QString> name{};
        QString portType{};
        bool poe = false;
        std::optional<QString> vlan{};
        QString mode{};
        std::optional<QString> connectedDeviceId{};
        std::optional<QString> connectedLabel{};
        std::optional<QString> notes{};
    };

    struct CreateArgs : PortValues
    {
        QString companyId{};
        QString deviceId{};
    };

    struct UpdateArgs : PortValues
    {
        QString portId{};
    };

    static constexpr int kPageSize = 1000;

    explicit NetworkConfigurationService(BackendClient &client);

    // The switch's ports, highest number first (then by id).
    QCoro::Task<QList<NetworkPort>> getPorts(QString deviceId);
    QCoro::Task<> createPort(CreateArgs args);
    // Both fail with "Porta non trovata o non modificabile." when no row was touched, so a
    // refused change never passes for a saved one.
    QCoro::Task<> updatePort(UpdateArgs args);
    QCoro::Task<> deletePort(QString portId);

private:
    BackendClient &m_client;
};
