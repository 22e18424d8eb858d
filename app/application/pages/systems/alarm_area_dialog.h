#pragma once

#include "models/systems/device.h"
#include "services/systems/alarm_configuration_service.h"

#include <QDialog>

#include <QCoroTask>

#include <memory>

class QLineEdit;
class QPushButton;

// A new area of an alarm control panel: number, name and notes. Closes accepted after a save.
class AlarmAreaDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit AlarmAreaDialog(Device device, QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; true after a save.
    static QCoro::Task<bool> open(Device device, QWidget *parent);

    // Refuses a bad number or an empty name silently; otherwise writes once per press.
    QCoro::Task<> save();

    bool isSaving() const { return m_saving; }
    QLineEdit *numberField() const { return m_number; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *notesField() const { return m_notes; }
    QPushButton *saveButton() const { return m_saveButton; }

private:
    Device m_device;
    std::shared_ptr<AlarmConfigurationService> m_service;
    bool m_saving = false;

    QLineEdit *m_number = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_notes = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_saveButton = nullptr;
};
