#pragma once

#include "models/systems/alarm_area.h"
#include "models/systems/device.h"
#include "screen/form_dialog.h"
#include "services/systems/alarm_configuration_service.h"
#include <QList>
#include <QStringList>

#include <QCoroTask>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

// A new zone of an alarm control panel: number, description, free type, the panel's areas it
// belongs to and notes. Closes accepted after a save.
class AlarmZoneDialog final : public FormDialog
{
    Q_OBJECT

public:
    AlarmZoneDialog(Device device, QList<AlarmArea> areas, QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; true after a save.
    static QCoro::Task<bool> open(Device device, QList<AlarmArea> areas, QWidget *parent);

    // Refuses a bad number or an empty description silently; otherwise writes once per press.
    QCoro::Task<> save();

    // The ticked areas' ids, in the order they were ticked.
    const QStringList &selectedAreaIds() const { return m_selected; }
    QLineEdit *numberField() const { return m_number; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *typeField() const { return m_type; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QList<QCheckBox *> areaBoxes() const { return m_areaBoxes; }

private:
    Device m_device;
    std::shared_ptr<AlarmConfigurationService> m_service;
    QStringList m_selected;

    QLineEdit *m_number = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_type = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QList<QCheckBox *> m_areaBoxes;
};
