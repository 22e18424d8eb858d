/*
 * Builds the form for a new device and turns what was typed into one create request. The
 * constructor lays out the fields and wires the add button to save(), which checks name and type,
 * fills the arguments from the form and sends them. The dialog accepts itself only when the save
 * reports success, and open() hands that outcome to the caller.
 */
#include "pages/systems/new_device_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/device_classification.h"
#include "pages/systems/device_form.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

NewDeviceDialog::NewDeviceDialog(Company company, Customer customer, SecuritySystem system, QWidget *parent)
    : FormDialog(parent)
    , m_company(std::move(company))
    , m_customer(std::move(customer))
    , m_system(std::move(system))
    , m_service(std::make_shared<DeviceService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("newDeviceDialog"));
    auto *form = new DeviceForm({.decorated = true,
                                 .clearTypeOnModuleChange = true,
                                 .zoneLabel = QStringLiteral("Zona / indirizzo (facoltativo)")},
                                device_classification::preselectedModule(m_system.systemType()));
    m_form = form;
    // 768 in all: the dialog may grow 48 pixels wider than the 720 its form is limited to.
    setMaximumWidth(720 + 48);
    resize(560, 720);
    addHeading(QStringLiteral("Nuovo dispositivo"));
    form->setMaximumWidth(720);
    addScrollingFields(form);
    addButtons(QStringLiteral("Aggiungi dispositivo"), QStringLiteral("add"), [this] { save(); });
    setSavingLabel(QStringLiteral("Salvataggio..."));
    showProgressBesideSaveButton();
}

QCoro::Task<bool> NewDeviceDialog::open(Company company, Customer customer, SecuritySystem system, QWidget *parent)
{
    return run(new NewDeviceDialog(std::move(company), std::move(customer), std::move(system), windowOf(parent)), parent);
}

QCoro::Task<> NewDeviceDialog::save()
{
    // A second press (or Enter) while a save runs sends nothing more.
    if (isSaving())
        co_return;
    DeviceForm *form = m_form;
    // Trimmed before the checks, so a name of spaces alone counts as missing, and the trimmed text
    // is what is sent.
    const QString name = form->nameField()->text().trimmed();
    const QString type = form->typeField()->text().trimmed();
    if (name.isEmpty()) {
        showMessage(QStringLiteral("Inserisci il nome del dispositivo."));
        co_return;
    }
    if (type.isEmpty()) {
        showMessage(QStringLiteral("Inserisci o seleziona il tipo di dispositivo."));
        co_return;
    }
    DeviceService::CreateArgs args;
    args.companyId = m_company.id();
    args.customerId = m_customer.id();
    args.systemId = m_system.id();
    args.name = name;
    args.deviceType = type;
    args.moduleCode = form->moduleCode();
    // Derived from the same module and trimmed type that are sent, so the role cannot disagree
    // with them.
    args.deviceRole = device_classification::deviceRoleFor(form->moduleCode(), type);
    // Passed whatever the module: a zone typed under the alarm module is kept after a change.
    form->readDetails(args);
    // Shared, so the request may finish after the dialog is gone.
    const std::shared_ptr<DeviceService> service = m_service;
    auto saving = runSave([service, args] { return service->createDevice(args); }, QStringLiteral("Errore creazione dispositivo: "));
    // After a failed save the dialog stays open with what was typed, ready for another try.
    if (co_await std::move(saving))
        accept();
}
