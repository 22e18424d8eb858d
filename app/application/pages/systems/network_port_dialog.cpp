/*
 * One form serves both for adding a port to a device and for changing an existing port; whether
 * m_port is set decides the heading, the starting values and the service call made on save. The
 * linked device is kept in m_linkedId, which only a pick in the link box changes, while the other
 * values are read from their widgets at save time. They are collected in one PortValues that the
 * create and the update request share.
 */
#include "pages/systems/network_port_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/dialog_parts.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// An absent value becomes an empty field. The accessible name is the translated label, so a screen
// reader can announce the field by it.
QLineEdit *lineField(const QString &objectName, const QString &literal, const std::optional<QString> &value,
                     QWidget *parent)
{
    auto *edit = new QLineEdit(value.value_or(QString()), parent);
    edit->setObjectName(objectName);
    edit->setAccessibleName(translateUiLiteral(literal));
    return edit;
}

} // namespace

// The body tests m_port and not `port`: an optional that was moved from still counts as set,
// though its content has been moved out.
NetworkPortDialog::NetworkPortDialog(Device device, QList<Device> devices, std::optional<NetworkPort> port,
                                     QWidget *parent)
    : FormDialog(parent)
    , m_device(std::move(device))
    , m_port(std::move(port))
    , m_service(std::make_shared<NetworkConfigurationService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("networkPortDialog"));
    resize(480, 640);
    if (m_port)
        m_linkedId = m_port->connectedDeviceId();

    addHeading(m_port ? QStringLiteral("Modifica porta") : QStringLiteral("Nuova porta"));
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("portForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);

    column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Numero porta *"), form));
    m_number = lineField(QStringLiteral("portNumber"), QStringLiteral("Numero porta *"),
                         m_port ? std::optional<QString>(QString::number(m_port->portNumber())) : std::nullopt, form);
    // The hint only shapes on-screen keyboards; other characters can still be typed or pasted, so
    // parsePortNumber() does the real check.
    m_number->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(m_number);
    column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Nome / descrizione"), form));
    m_name = lineField(QStringLiteral("portName"), QStringLiteral("Nome / descrizione"),
                       m_port ? m_port->name() : std::nullopt, form);
    column->addWidget(m_name);

    auto *pair = new QHBoxLayout;
    auto *typeColumn = new QVBoxLayout;
    typeColumn->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Tipo porta"), form));
    m_typeBox = new QComboBox(form);
    m_typeBox->setObjectName(QStringLiteral("portType"));
    // Each entry pairs the text shown with the code that is stored, and saving takes the code:
    // picking "SFP+" writes "sfp_plus".
    m_typeBox->addItem(QStringLiteral("RJ45"), QStringLiteral("rj45"));
    m_typeBox->addItem(QStringLiteral("SFP"), QStringLiteral("sfp"));
    m_typeBox->addItem(QStringLiteral("SFP+"), QStringLiteral("sfp_plus"));
    m_typeBox->addItem(translateUiLiteral(QStringLiteral("Altro")), QStringLiteral("other"));
    m_typeBox->setCurrentIndex(m_typeBox->findData(m_port ? m_port->portType() : QStringLiteral("rj45")));
    typeColumn->addWidget(m_typeBox);
    auto *modeColumn = new QVBoxLayout;
    modeColumn->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Modalità"), form));
    m_modeBox = new QComboBox(form);
    m_modeBox->setObjectName(QStringLiteral("portMode"));
    m_modeBox->addItem(QStringLiteral("Access"), QStringLiteral("access"));
    m_modeBox->addItem(QStringLiteral("Trunk"), QStringLiteral("trunk"));
    m_modeBox->addItem(QStringLiteral("Hybrid"), QStringLiteral("hybrid"));
    m_modeBox->setCurrentIndex(m_modeBox->findData(m_port ? m_port->mode() : QStringLiteral("access")));
    modeColumn->addWidget(m_modeBox);
    pair->addLayout(typeColumn, 1);
    pair->addLayout(modeColumn, 1);
    column->addLayout(pair);

    auto *poeRow = new QHBoxLayout;
    poeRow->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("PoE"), form));
    poeRow->addStretch();
    m_poe = new SwitchToggle(form);
    m_poe->setObjectName(QStringLiteral("portPoe"));
    m_poe->setAccessibleName(QStringLiteral("PoE"));
    // A new port starts with PoE off.
    m_poe->setChecked(m_port && m_port->poe());
    poeRow->addWidget(m_poe);
    column->addLayout(poeRow);

    column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("VLAN / PVID"), form));
    m_vlan = lineField(QStringLiteral("portVlan"), QStringLiteral("VLAN / PVID"),
                       m_port ? m_port->vlan() : std::nullopt, form);
    column->addWidget(m_vlan);

    column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Dispositivo Morvane collegato"), form));
    m_linkBox = new QComboBox(form);
    m_linkBox->setObjectName(QStringLiteral("portLink"));
    // The entry for no device carries an empty id and must stay first, because index 0 is selected
    // below when the port has no link.
    m_linkBox->addItem(translateUiLiteral(QStringLiteral("Nessun dispositivo")), QString());
    // The device that owns the port is left out, so a port cannot be linked to its own switch.
    for (const Device &candidate : std::as_const(devices))
        if (candidate.id() != m_device.id())
            m_linkBox->addItem(candidate.name(), candidate.id());
    // A stored link to a device not in the list shows no selection and stays as it is.
    m_linkBox->setCurrentIndex(m_linkedId ? m_linkBox->findData(*m_linkedId) : 0);
    // `activated` fires for a user's pick only, so setting the index in code leaves m_linkedId
    // alone. An empty id is turned into an absent one, so that picking no device clears the link
    // instead of storing an empty string as an id.
    connect(m_linkBox, &QComboBox::activated, this, [this](int index) {
        const QString id = m_linkBox->itemData(index).toString();
        m_linkedId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    });
    column->addWidget(m_linkBox);

    column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Destinazione libera"), form));
    m_destination = lineField(QStringLiteral("portDestination"), QStringLiteral("Destinazione libera"),
                              m_port ? m_port->connectedLabel() : std::nullopt, form);
    m_destination->setPlaceholderText(translateUiLiteral(QStringLiteral("Es. Patch panel A/12, presa ufficio...")));
    column->addWidget(m_destination);
    column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Note"), form));
    m_notes = new QPlainTextEdit(m_port ? m_port->notes().value_or(QString()) : QString(), form);
    m_notes->setObjectName(QStringLiteral("portNotes"));
    // Three lines of text plus 16 pixels: with a line spacing of 20 the field is 76 high, and
    // longer notes scroll.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(m_notes);
    column->addStretch();
    addScrollingFields(form);
    addButtons(QStringLiteral("Salva"), {}, [this] { save(); });
}

QCoro::Task<bool> NetworkPortDialog::open(Device device, QList<Device> devices, std::optional<NetworkPort> port,
                                          QWidget *parent)
{
    return run(new NetworkPortDialog(std::move(device), std::move(devices), std::move(port), windowOf(parent)), parent);
}

// toInt() reports failure through `ok` for empty text, for text that is not a whole number and for
// one too large for an int. " 24 " gives 24; "0" and "-3" parse but fail the lower bound. The only
// upper bound here is that of int.
std::optional<int> NetworkPortDialog::parsePortNumber(const QString &text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (!ok || number < 1)
        return std::nullopt;
    return number;
}

QCoro::Task<> NetworkPortDialog::save()
{
    // A second press (or Enter) while a save runs sends nothing more.
    if (isSaving())
        co_return;
    // Checked before any value is gathered: without a usable number nothing is sent and the dialog
    // stays open.
    const std::optional<int> number = parsePortNumber(m_number->text());
    if (!number)
        co_return;
    NetworkConfigurationService::PortValues values;
    values.portNumber = *number;
    // The texts are handed over as typed; only the port number is trimmed in this dialog.
    values.name = m_name->text();
    values.portType = m_typeBox->currentData().toString();
    values.poe = m_poe->isChecked();
    values.vlan = m_vlan->text();
    values.mode = m_modeBox->currentData().toString();
    // Taken from the member, not from the box: for a stored link that is missing from the list the
    // box has no current entry, and reading it would drop the link.
    values.connectedDeviceId = m_linkedId;
    values.connectedLabel = m_destination->text();
    values.notes = m_notes->toPlainText();
    // Shared, so the request may finish after the dialog is gone.
    const std::shared_ptr<NetworkConfigurationService> service = m_service;
    // Holds either request, so that both go through the same runSave() call below. The lambdas
    // capture the service and the arguments by value and nothing of the dialog.
    std::function<QCoro::Task<>()> write;
    if (m_port) {
        NetworkConfigurationService::UpdateArgs args;
        // The cast assigns just the shared base part of the arguments; the ids are set separately.
        // An update names the port by its own id.
        static_cast<NetworkConfigurationService::PortValues &>(args) = values;
        args.portId = m_port->id();
        write = [service, args] { return service->updatePort(args); };
    } else {
        NetworkConfigurationService::CreateArgs args;
        static_cast<NetworkConfigurationService::PortValues &>(args) = values;
        // A new port has no id yet, so the request names the company and the device it belongs to.
        args.companyId = m_device.companyId();
        args.deviceId = m_device.id();
        write = [service, args] { return service->createPort(args); };
    }
    auto saving = runSave(std::move(write), QStringLiteral("Errore: "));
    // Only a successful write closes the dialog; otherwise the entered values stay on screen.
    if (co_await std::move(saving))
        accept();
}
