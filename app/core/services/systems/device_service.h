#pragma once

#include "models/systems/device.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// Reads, creates, updates and deletes the devices of a system, and normalises the module code
// every writer of a device passes through. Holds the client only; checks nothing the callers
// validate.
class DeviceService final
{
public:
    // The values a device is written with; null and blank optional texts are stored as null.
    struct DeviceValues
    {
        std::optional<QString> name{};
        std::optional<QString> deviceType{};
        std::optional<QString> moduleCode{};
        std::optional<QString> deviceRole{};
        std::optional<QString> brand{};
        std::optional<QString> model{};
        std::optional<QString> serialNumber{};
        std::optional<QString> location{};
        std::optional<QString> zoneNumber{};
        std::optional<QString> notes{};
    };

    struct CreateArgs : DeviceValues
    {
        std::optional<QString> companyId{};
        std::optional<QString> customerId{};
        std::optional<QString> systemId{};
    };

    struct UpdateArgs : DeviceValues
    {
        QString deviceId{};
    };

    static constexpr int kPageSize = 1000;

    explicit DeviceService(BackendClient &client);

    // The system's active devices, newest first (then by id), read in pages of 1000; the
    // backend's rules decide which companies' rows are seen.
    QCoro::Task<QList<Device>> getDevices(QString systemId);
    QCoro::Task<> createDevice(CreateArgs args);
    // Writes all ten value columns; never the owner columns. Fails with "Dispositivo non trovato
    // o non modificabile." when no row was changed.
    QCoro::Task<> updateDevice(UpdateArgs args);
    // The same message when no row was deleted.
    QCoro::Task<> deleteDevice(QString deviceId);

    // A module code or a system type, in any letter case and with blanks around, to one of the
    // eight module codes; anything else (and null, and blank) to null.
    static std::optional<QString> normalizeModuleCode(const std::optional<QString> &value);

private:
    BackendClient &m_client;
};
