#include "pages/systems/alarm_area_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/alarm_dialog_parts.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "services/systems/alarm_zone_import_service.h"
#include "utils/app_exception.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

AlarmAreaDialog::AlarmAreaDialog(Device device, QWidget *parent)
    : QDialog(parent)
    , m_device(std::move(device))
    , m_service(std::make_shared<AlarmConfigurationService>(BackendClient::instance()))
{
    setObjectName(QStringLiteral("alarmAreaDialog"));
    const QString title = QStringLiteral("Nuova area");
    setWindowTitle(translateUiLiteral(title));
    setModal(true);
    resize(440, 360);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(new Text(title, textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Clip, 0, this));
    m_number = alarm_dialog_parts::addLineField(outer, QStringLiteral("areaNumber"), QStringLiteral("Numero area *"),
                                                QString(), this);
    m_number->setInputMethodHints(Qt::ImhDigitsOnly);
    m_name = alarm_dialog_parts::addLineField(outer, QStringLiteral("areaName"), QStringLiteral("Nome area *"),
                                              QStringLiteral("Es. Abitazione"), this);
    m_notes =
        alarm_dialog_parts::addLineField(outer, QStringLiteral("areaNotes"), QStringLiteral("Note"), QString(), this);
    outer->addStretch();
    alarm_dialog_parts::addButtons(outer, this, m_cancelButton, m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
}

QCoro::Task<bool> AlarmAreaDialog::open(Device device, QWidget *parent)
{
    auto *dialog = new AlarmAreaDialog(std::move(device), parent ? parent->window() : nullptr);
    const int answer = co_await showInWindowDialog(dialog);
    co_return answer == QDialog::Accepted;
}

QCoro::Task<> AlarmAreaDialog::save()
{
    // A second press (or Enter) while a save runs sends nothing more.
    if (m_saving)
        co_return;
    const std::optional<int> number = AlarmZoneImportService::parseNumber(m_number->text());
    const QString name = m_name->text();
    if (!number || name.trimmed().isEmpty())
        co_return;
    const QPointer<AlarmAreaDialog> self(this);
    m_saving = true;
    m_saveButton->setEnabled(false);
    m_cancelButton->setEnabled(false);
    // Shared, so the request may finish after the dialog is gone.
    const std::shared_ptr<AlarmConfigurationService> service = m_service;
    try {
        auto creating = service->createArea(m_device.companyId(), m_device.id(), name, *number, m_notes->text());
        co_await std::move(creating);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_saving = false;
        m_saveButton->setEnabled(true);
        m_cancelButton->setEnabled(true);
        if (MessageHost *host = MessageHost::of(this))
            host->showSnackBar(translateUiPrefix(QStringLiteral("Errore: "), errorText(error)));
        co_return;
    }
    if (!self)
        co_return;
    m_saving = false;
    accept();
}
