#include "pages/systems/alarm_area_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/alarm_dialog_parts.h"
#include "services/systems/alarm_zone_import_service.h"
#include "utils/app_exception.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AlarmAreaDialog::AlarmAreaDialog(Device device, QWidget *parent)
    : FormDialog(parent)
    , m_device(std::move(device))
    , m_service(std::make_shared<AlarmConfigurationService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("alarmAreaDialog"));
    resize(440, 360);
    addHeading(QStringLiteral("Nuova area"));
    QVBoxLayout *outer = column();
    m_number = alarm_dialog_parts::addLineField(outer, QStringLiteral("areaNumber"), QStringLiteral("Numero area *"),
                                                QString(), this);
    m_number->setInputMethodHints(Qt::ImhDigitsOnly);
    m_name = alarm_dialog_parts::addLineField(outer, QStringLiteral("areaName"), QStringLiteral("Nome area *"),
                                              QStringLiteral("Es. Abitazione"), this);
    m_notes =
        alarm_dialog_parts::addLineField(outer, QStringLiteral("areaNotes"), QStringLiteral("Note"), QString(), this);
    outer->addStretch();
    addButtons(QStringLiteral("Salva"), {}, [this] { save(); });
}

QCoro::Task<bool> AlarmAreaDialog::open(Device device, QWidget *parent)
{
    return run(new AlarmAreaDialog(std::move(device), windowOf(parent)), parent);
}

QCoro::Task<> AlarmAreaDialog::save()
{
    // A second press (or Enter) while a save runs sends nothing more.
    if (isSaving())
        co_return;
    const std::optional<int> number = AlarmZoneImportService::parseNumber(m_number->text());
    const QString name = m_name->text();
    if (!number || name.trimmed().isEmpty())
        co_return;
    // Shared, so the request may finish after the dialog is gone.
    const std::shared_ptr<AlarmConfigurationService> service = m_service;
    auto saving = runSave([service, companyId = m_device.companyId(), deviceId = m_device.id(), name, number = *number,
                           notes = m_notes->text()] { return service->createArea(companyId, deviceId, name, number, notes); },
                          QStringLiteral("Errore: "));
    if (co_await std::move(saving))
        accept();
}
