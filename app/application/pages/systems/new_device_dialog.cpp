#include "pages/systems/new_device_dialog.h"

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

NewDeviceDialog::NewDeviceDialog(Company company, Customer customer, SecuritySystem system, QWidget *parent)
    : QDialog(parent)
    , m_company(std::move(company))
    , m_customer(std::move(customer))
    , m_system(std::move(system))
    , m_service(std::make_shared<DeviceService>(BackendClient::instance()))
{
    setObjectName(QStringLiteral("newDeviceDialog"));
    auto *form = new DeviceForm({.decorated = true,
                                 .clearTypeOnModuleChange = true,
                                 .zoneLabel = QStringLiteral("Zona / indirizzo (facoltativo)")},
                                device_classification::preselectedModule(m_system.systemType()));
    m_frame = DeviceDialogFrame::build(this, QStringLiteral("Nuovo dispositivo"), form, QStringLiteral("add"),
                                       QStringLiteral("Aggiungi dispositivo"), QStringLiteral("Salvataggio..."));
    connect(m_frame.saveButton, &QPushButton::clicked, this, [this] { save(); });
}

QCoro::Task<bool> NewDeviceDialog::open(Company company, Customer customer, SecuritySystem system, QWidget *parent)
{
    auto *dialog = new NewDeviceDialog(std::move(company), std::move(customer), std::move(system),
                                       parent ? parent->window() : nullptr);
    const int answer = co_await showInWindowDialog(dialog);
    co_return answer == QDialog::Accepted;
}

void NewDeviceDialog::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data));
}

QCoro::Task<> NewDeviceDialog::save()
{
    // A second press (or Enter) while a save runs sends nothing more.
    if (m_saving)
        co_return;
    DeviceForm *form = m_frame.form;
    const QString name = form->nameField()->text().trimmed();
    const QString type = form->typeField()->text().trimmed();
    if (name.isEmpty()) {
        showSnackBar(QStringLiteral("Inserisci il nome del dispositivo."));
        co_return;
    }
    if (type.isEmpty()) {
        showSnackBar(QStringLiteral("Inserisci o seleziona il tipo di dispositivo."));
        co_return;
    }
    const QPointer<NewDeviceDialog> self(this);
    m_saving = true;
    m_frame.showSaving(true);
    DeviceService::CreateArgs args;
    args.companyId = m_company.id();
    args.customerId = m_customer.id();
    args.systemId = m_system.id();
    args.name = name;
    args.deviceType = type;
    args.moduleCode = form->moduleCode();
    args.deviceRole = device_classification::deviceRoleFor(form->moduleCode(), type);
    args.brand = form->brandField()->text();
    args.model = form->modelField()->text();
    args.serialNumber = form->serialField()->text();
    args.location = form->locationField()->text();
    // Passed whatever the module: a zone typed under the alarm module is kept after a change.
    args.zoneNumber = form->zoneField()->text();
    args.notes = form->notesField()->toPlainText();
    // Shared, so the request may finish after the dialog is gone.
    const std::shared_ptr<DeviceService> service = m_service;
    try {
        auto creating = service->createDevice(std::move(args));
        co_await std::move(creating);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_saving = false;
        m_frame.showSaving(false);
        showSnackBar(QStringLiteral("Errore creazione dispositivo: "), errorText(error));
        co_return;
    }
    if (!self)
        co_return;
    m_saving = false;
    m_frame.showSaving(false);
    accept();
}
