#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "pages/systems/device_dialog_frame.h"
#include "services/systems/device_service.h"

#include <QDialog>

#include <QCoroTask>

#include <memory>

class DeviceForm;
class QPushButton;

// Adds a device to a system: module (preselected from the system's type), type with
// suggestions, name and the optional data; the role comes from module and type. Closes
// accepted after the device is created.
class NewDeviceDialog final : public QDialog
{
    Q_OBJECT

public:
    NewDeviceDialog(Company company, Customer customer, SecuritySystem system, QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; true after a created device.
    static QCoro::Task<bool> open(Company company, Customer customer, SecuritySystem system, QWidget *parent);

    // Checks name and type and creates the device; one request at a time.
    QCoro::Task<> save();

    bool isSaving() const { return m_saving; }
    DeviceForm *form() const { return m_frame.form; }
    QPushButton *saveButton() const { return m_frame.saveButton; }
    QPushButton *cancelButton() const { return m_frame.cancelButton; }

private:
    void showSnackBar(const QString &literal, const QString &data = {});

    Company m_company;
    Customer m_customer;
    SecuritySystem m_system;
    std::shared_ptr<DeviceService> m_service;
    DeviceDialogFrame m_frame;
    bool m_saving = false;
};
