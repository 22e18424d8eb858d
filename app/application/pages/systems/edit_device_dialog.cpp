#include "pages/systems/edit_device_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/device_classification.h"
#include "pages/systems/device_form.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "utils/app_exception.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

EditDeviceDialog::EditDeviceDialog(Device device, QWidget *parent)
    : QDialog(parent)
    , m_device(std::move(device))
    , m_initialModule(device_classification::moduleFromLegacyDevice(m_device))
    , m_service(std::make_shared<DeviceService>(BackendClient::instance()))
{
    setObjectName(QStringLiteral("editDeviceDialog"));
    auto *form = new DeviceForm(
        {.decorated = false, .clearTypeOnModuleChange = false, .zoneLabel = QStringLiteral("Zona / indirizzo")},
        m_initialModule);
    form->typeField()->setText(m_device.deviceType().value_or(QString()));
    form->nameField()->setText(m_device.name());
    form->brandField()->setText(m_device.brand().value_or(QString()));
    form->modelField()->setText(m_device.model().value_or(QString()));
    form->serialField()->setText(m_device.serialNumber().value_or(QString()));
    form->locationField()->setText(m_device.location().value_or(QString()));
    form->zoneField()->setText(m_device.zoneNumber().value_or(QString()));
    form->notesField()->setPlainText(m_device.notes().value_or(QString()));
    m_frame = DeviceDialogFrame::build(this, QStringLiteral("Modifica dispositivo"), form, QStringLiteral("save"),
                                       QStringLiteral("Salva"), QString());
    connect(m_frame.saveButton, &QPushButton::clicked, this, [this] { save(); });
}

QCoro::Task<bool> EditDeviceDialog::open(Device device, QWidget *parent)
{
    auto *dialog = new EditDeviceDialog(std::move(device), parent ? parent->window() : nullptr);
    const int answer = co_await showInWindowDialog(dialog);
    co_return answer == QDialog::Accepted;
}

void EditDeviceDialog::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data));
}

QCoro::Task<> EditDeviceDialog::save()
{
    // A second press (or Enter) while a save runs sends nothing more.
    if (m_saving)
        co_return;
    DeviceForm *form = m_frame.form;
    const QString name = form->nameField()->text().trimmed();
    const QString type = form->typeField()->text().trimmed();
    if (name.isEmpty() || type.isEmpty()) {
        showSnackBar(QStringLiteral("Nome e tipo dispositivo sono obbligatori."));
        co_return;
    }
    const QPointer<EditDeviceDialog> self(this);
    m_saving = true;
    m_frame.showSaving(true);
    DeviceService::UpdateArgs args;
    args.deviceId = m_device.id();
    args.name = name;
    args.deviceType = type;
    // Deriving module and role again on every save would turn a fire device into an alarm one
    // and drop a role another writer stored (an identified switch would lose its ports page):
    // they change only with the module or the type.
    const bool reclassified =
        form->moduleCode() != m_initialModule || type != m_device.deviceType().value_or(QString()).trimmed();
    if (reclassified) {
        args.moduleCode = form->moduleCode();
        args.deviceRole = device_classification::deviceRoleFor(form->moduleCode(), type);
    } else {
        args.moduleCode = m_device.moduleCode();
        args.deviceRole = m_device.deviceRole();
    }
    args.brand = form->brandField()->text();
    args.model = form->modelField()->text();
    args.serialNumber = form->serialField()->text();
    args.location = form->locationField()->text();
    args.zoneNumber = form->zoneField()->text();
    args.notes = form->notesField()->toPlainText();
    // Shared, so the request may finish after the dialog is gone.
    const std::shared_ptr<DeviceService> service = m_service;
    try {
        auto updating = service->updateDevice(std::move(args));
        co_await std::move(updating);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_saving = false;
        m_frame.showSaving(false);
        showSnackBar(QStringLiteral("Errore modifica dispositivo: "), errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    m_saving = false;
    m_frame.showSaving(false);
    accept();
}
