#include "pages/systems/alarm_zone_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "pages/systems/alarm_dialog_parts.h"
#include "services/systems/alarm_zone_import_service.h"
#include "utils/app_exception.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

AlarmZoneDialog::AlarmZoneDialog(Device device, QList<AlarmArea> areas, QWidget *parent)
    : FormDialog(parent)
    , m_device(std::move(device))
    , m_service(std::make_shared<AlarmConfigurationService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("alarmZoneDialog"));
    resize(480, 600);
    addHeading(QStringLiteral("Nuova zona"));
    QVBoxLayout *outer = column();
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
    addButtons(QStringLiteral("Salva"), {}, [this] { save(); });
}

QCoro::Task<bool> AlarmZoneDialog::open(Device device, QList<AlarmArea> areas, QWidget *parent)
{
    return run(new AlarmZoneDialog(std::move(device), std::move(areas), windowOf(parent)), parent);
}

QCoro::Task<> AlarmZoneDialog::save()
{
    if (isSaving())
        co_return;
    const std::optional<int> number = AlarmZoneImportService::parseNumber(m_number->text());
    if (!number || m_name->text().trimmed().isEmpty())
        co_return;
    AlarmConfigurationService::CreateZoneArgs args;
    args.areaIds = m_selected;
    args.companyId = m_device.companyId();
    args.deviceId = m_device.id();
    args.name = m_name->text();
    args.notes = m_notes->toPlainText();
    args.zoneNumber = *number;
    args.zoneType = m_type->text();
    const std::shared_ptr<AlarmConfigurationService> service = m_service;
    auto saving = runSave([service, args] { return service->createZone(args); }, QStringLiteral("Errore: "));
    if (co_await std::move(saving))
        accept();
}
