#pragma once

#include "screen/form_dialog.h"
#include "models/systems/device.h"
#include "models/systems/network_port.h"
#include "services/systems/network_configuration_service.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// Adds a port to a switch or changes one: number, name, type, mode, PoE, VLAN, the linked
// device of the same system and a free destination. A linked device no longer in the list shows
// no selection and is kept unless another choice is made. Closes accepted after a save.
class NetworkPortDialog final : public FormDialog
{
    Q_OBJECT

public:
    // `port` absent: a new port on `device`. `devices` are the system's, the switch included.
    NetworkPortDialog(Device device, QList<Device> devices, std::optional<NetworkPort> port, QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; true after a save.
    static QCoro::Task<bool> open(Device device, QList<Device> devices, std::optional<NetworkPort> port,
                                  QWidget *parent);

    // A whole number of at least 1 after trimming; none otherwise.
    static std::optional<int> parsePortNumber(const QString &text);

    // Refuses a bad number silently; otherwise writes once per press.
    QCoro::Task<> save();

    const std::optional<QString> &linkedDeviceId() const { return m_linkedId; }
    QLineEdit *numberField() const { return m_number; }
    QLineEdit *nameField() const { return m_name; }
    QComboBox *typeBox() const { return m_typeBox; }
    QComboBox *modeBox() const { return m_modeBox; }
    QCheckBox *poeSwitch() const { return m_poe; }
    QLineEdit *vlanField() const { return m_vlan; }
    QComboBox *linkBox() const { return m_linkBox; }
    QLineEdit *destinationField() const { return m_destination; }
    QPlainTextEdit *notesField() const { return m_notes; }

private:
    Device m_device;
    std::optional<NetworkPort> m_port;
    std::optional<QString> m_linkedId;
    std::shared_ptr<NetworkConfigurationService> m_service;

    QLineEdit *m_number = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_typeBox = nullptr;
    QComboBox *m_modeBox = nullptr;
    QCheckBox *m_poe = nullptr;
    QLineEdit *m_vlan = nullptr;
    QComboBox *m_linkBox = nullptr;
    QLineEdit *m_destination = nullptr;
    QPlainTextEdit *m_notes = nullptr;
};
