#pragma once

#include "models/systems/device.h"
#include "screen/form_dialog.h"
#include "services/systems/alarm_configuration_service.h"

#include <QCoroTask>

#include <memory>

class QLineEdit;

// A new area of an alarm control panel: number, name and notes. Closes accepted after a save.
class AlarmAreaDialog final : public FormDialog
{
    Q_OBJECT

public:
    explicit AlarmAreaDialog(Device device, QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; true after a save.
    static QCoro::Task<bool> open(Device device, QWidget *parent);

    // Refuses a bad number or an empty name silently; otherwise writes once per press.
    QCoro::Task<> save();

    QLineEdit *numberField() const { return m_number; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *notesField() const { return m_notes; }

private:
    Device m_device;
    std::shared_ptr<AlarmConfigurationService> m_service;

    QLineEdit *m_number = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_notes = nullptr;
};
