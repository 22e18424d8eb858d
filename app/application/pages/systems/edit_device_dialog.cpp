#include "pages/systems/edit_device_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/device_classification.h"
#include "pages/systems/device_form.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

EditDeviceDialog::EditDeviceDialog(Device device, QWidget *parent)
    : FormDialog(parent)
    , m_device(std::move(device))
    , m_initialModule(device_classification::moduleFromLegacyDevice(m_device))
    , m_service(std::make_shared<DeviceService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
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
    m_form = form;
    setMaximumWidth(720 + 48);
    resize(560, 720);
    addHeading(QStringLiteral("Modifica dispositivo"));
    form->setMaximumWidth(720);
    addScrollingFields(form);
    addButtons(QStringLiteral("Salva"), QStringLiteral("save"), [this] { save(); });
}

QCoro::Task<bool> EditDeviceDialog::open(Device device, QWidget *parent)
{
    return run(new EditDeviceDialog(std::move(device), windowOf(parent)), parent);
}

QCoro::Task<> EditDeviceDialog::save()
{
    // A second press (or Enter) while a save runs sends nothing more.
    if (isSaving())
        co_return;
    DeviceForm *form = m_form;
    const QString name = form->nameField()->text().trimmed();
    const QString type = form->typeField()->text().trimmed();
    if (name.isEmpty() || type.isEmpty()) {
        showMessage(QStringLiteral("Nome e tipo dispositivo sono obbligatori."));
        co_return;
    }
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
    form->readDetails(args);
    // Shared, so the request may finish after the dialog is gone.
    const std::shared_ptr<DeviceService> service = m_service;
    auto saving = runSave([service, args] { return service->updateDevice(args); }, QStringLiteral("Errore modifica dispositivo: "));
    if (co_await std::move(saving))
        accept();
}
