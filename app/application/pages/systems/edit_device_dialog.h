#pragma once

#include "models/systems/device.h"
#include "screen/form_dialog.h"
#include "services/systems/device_service.h"

#include <QCoroTask>

#include <memory>

class DeviceForm;

// Changes one device. The module list opens on the device's module (or the one its role
// implies); its stored module and role are written back unchanged unless the user changes the
// module or the type, which derive them anew. Closes accepted after the update.
class EditDeviceDialog final : public FormDialog
{
    Q_OBJECT

public:
    explicit EditDeviceDialog(Device device, QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; true after a saved device.
    static QCoro::Task<bool> open(Device device, QWidget *parent);

    // Checks name and type and updates the device; one request at a time.
    QCoro::Task<> save();

    DeviceForm *form() const { return m_form; }

private:

    Device m_device;
    QString m_initialModule;
    std::shared_ptr<DeviceService> m_service;
    DeviceForm *m_form = nullptr;
};
