#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "screen/form_dialog.h"
#include "services/systems/device_service.h"

#include <QCoroTask>

#include <memory>

class DeviceForm;

// Adds a device to a system: module (preselected from the system's type), type with
// suggestions, name and the optional data; the role comes from module and type. Closes
// accepted after the device is created.
class NewDeviceDialog final : public FormDialog
{
    Q_OBJECT

public:
    NewDeviceDialog(Company company, Customer customer, SecuritySystem system, QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; true after a created device.
    static QCoro::Task<bool> open(Company company, Customer customer, SecuritySystem system, QWidget *parent);

    // Checks name and type and creates the device; one request at a time.
    QCoro::Task<> save();

    DeviceForm *form() const { return m_form; }

private:

    Company m_company;
    Customer m_customer;
    SecuritySystem m_system;
    std::shared_ptr<DeviceService> m_service;
    DeviceForm *m_form = nullptr;
};
