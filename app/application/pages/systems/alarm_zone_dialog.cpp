#include "pages/systems/alarm_zone_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/alarm_dialog_parts.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "services/systems/alarm_zone_import_service.h"
#include "utils/app_exception.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

AlarmZoneDialog::AlarmZoneDialog(Device device, QList<AlarmArea> areas, QWidget *parent)
    : QDialog(parent)
    , m_device(std::move(device))
    , m_service(std::make_shared<AlarmConfigurationService>(BackendClient::instance()))
{
    setObjectName(QStringLiteral("alarmZoneDialog"));
    const QString title = QStringLiteral("Nuova zona");
    setWindowTitle(translateUiLiteral(title));
    setModal(true);
    resize(480, 600);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(new Text(title, textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                              Text::Overflow::Clip, 0, this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("zoneForm"));
    form->setStyleSheet(QStringLiteral("QWidget#zoneForm { background: transparent; }"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    m_number = alarm_dialog_parts::addLineField(column, QStringLiteral("zoneNumber"), QStringLiteral("Numero zona *"),
                                                QString(), form);
    m_number->setInputMethodHints(Qt::ImhDigitsOnly);
    m_name = alarm_dialog_parts::addLineField(column, QStringLiteral("zoneName"), QStringLiteral("Descrizione zona *"),
                                              QStringLiteral("Es. Porta ingresso"), form);
    m_type = alarm_dialog_parts::addLineField(column, QStringLiteral("zoneType"), QStringLiteral("Tipo"),
                                              QStringLiteral("Es. Contatto, PIR..."), form);
    column->addWidget(new Text(QStringLiteral("Aree associate"), textStyleOf(15, QFont::Bold),
                               Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 0, form));
    if (areas.isEmpty()) {
        auto *none = new Text(QStringLiteral("Crea prima almeno un’area."), form);
        none->setObjectName(QStringLiteral("zoneNoAreas"));
        column->addWidget(none);
    }
    for (const AlarmArea &area : std::as_const(areas)) {
        auto *box = new QCheckBox(QString::number(area.areaNumber()) + QStringLiteral(" \u00B7 ") + area.name(), form);
        box->setObjectName(QStringLiteral("zoneArea"));
        const QString id = area.id();
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on && !m_selected.contains(id))
                m_selected.append(id);
            else if (!on)
                m_selected.removeAll(id);
        });
        m_areaBoxes.append(box);
        column->addWidget(box);
    }
    alarm_dialog_parts::addLabel(column, QStringLiteral("Note"), form);
    m_notes = new QPlainTextEdit(form);
    m_notes->setObjectName(QStringLiteral("zoneNotes"));
    m_notes->setAccessibleName(translateUiLiteral(QStringLiteral("Note")));
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(m_notes);
    column->addStretch();
    scroll->setWidget(form);
    outer->addWidget(scroll, 1);
    alarm_dialog_parts::addButtons(outer, this, m_cancelButton, m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });
}

QCoro::Task<bool> AlarmZoneDialog::open(Device device, QList<AlarmArea> areas, QWidget *parent)
{
    auto *dialog = new AlarmZoneDialog(std::move(device), std::move(areas), parent ? parent->window() : nullptr);
    const int answer = co_await showInWindowDialog(dialog);
    co_return answer == QDialog::Accepted;
}

QCoro::Task<> AlarmZoneDialog::save()
{
    if (m_saving)
        co_return;
    const std::optional<int> number = AlarmZoneImportService::parseNumber(m_number->text());
    if (!number || m_name->text().trimmed().isEmpty())
        co_return;
    const QPointer<AlarmZoneDialog> self(this);
    m_saving = true;
    m_saveButton->setEnabled(false);
    m_cancelButton->setEnabled(false);
    AlarmConfigurationService::CreateZoneArgs args;
    args.areaIds = m_selected;
    args.companyId = m_device.companyId();
    args.deviceId = m_device.id();
    args.name = m_name->text();
    args.notes = m_notes->toPlainText();
    args.zoneNumber = *number;
    args.zoneType = m_type->text();
    const std::shared_ptr<AlarmConfigurationService> service = m_service;
    try {
        auto creating = service->createZone(std::move(args));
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
