#include "pages/systems/device_form.h"

#include "l10n/translate_ui_literal.h"
#include "pages/dialog_parts.h"
#include "pages/systems/device_classification.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

// Field labels are handed to the fields translated.
} // namespace

DeviceForm::DeviceForm(Options options, QString moduleCode, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_moduleCode(std::move(moduleCode))
{
    setObjectName(QStringLiteral("deviceForm"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 8, 0);
    const QColor ink = palette().color(QPalette::ButtonText);

    m_column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Macro gruppo *"), this));
    m_moduleBox = new QComboBox(this);
    m_moduleBox->setObjectName(QStringLiteral("module"));
    for (const device_classification::ModuleChoice &choice : device_classification::moduleChoices()) {
        if (m_options.decorated)
            m_moduleBox->addItem(QIcon(iconPixmap(QStringLiteral("category"), ink, 18)),
                                 translateUiLiteral(choice.label), choice.code);
        else
            m_moduleBox->addItem(translateUiLiteral(choice.label), choice.code);
    }
    m_moduleBox->setCurrentIndex(m_moduleBox->findData(m_moduleCode));
    connect(m_moduleBox, &QComboBox::activated, this,
            [this](int index) { chooseModule(m_moduleBox->itemData(index).toString()); });
    m_column->addWidget(m_moduleBox);

    m_column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Tipo dispositivo *"), this));
    m_type = lineField(QStringLiteral("deviceType"), QStringLiteral("Tipo dispositivo *"),
                       QStringLiteral("Es. Sensore volumetrico, Sirena esterna, Switch PoE..."));
    if (m_options.decorated)
        m_type->addAction(QIcon(iconPixmap(QStringLiteral("memory_chip"), ink, 18)), QLineEdit::LeadingPosition);
    m_column->addWidget(m_type);
    if (m_options.decorated) {
        auto *caption =
            new Text(QStringLiteral("Suggerimenti (puoi anche scrivere liberamente):"), textStyleOf(12, QFont::Normal));
        caption->setObjectName(QStringLiteral("suggestionsCaption"));
        m_column->addWidget(caption);
    }
    m_chipsIndex = m_column->count();
    rebuildChips();

    m_column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Nome dispositivo *"), this));
    m_name = lineField(QStringLiteral("deviceName"), QStringLiteral("Nome dispositivo *"),
                       QStringLiteral("Es. Sensore ingresso, Sirena tetto, Switch rack 1"));
    m_column->addWidget(m_name);

    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    auto *brandColumn = new QVBoxLayout;
    brandColumn->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Marca"), this));
    m_brand = lineField(QStringLiteral("brand"), QStringLiteral("Marca"), QString());
    brandColumn->addWidget(m_brand);
    auto *modelColumn = new QVBoxLayout;
    modelColumn->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Modello"), this));
    m_model = lineField(QStringLiteral("model"), QStringLiteral("Modello"), QString());
    modelColumn->addWidget(m_model);
    pair->addLayout(brandColumn, 1);
    pair->addLayout(modelColumn, 1);
    m_column->addLayout(pair);

    m_column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Numero seriale"), this));
    m_serial = lineField(QStringLiteral("serial"), QStringLiteral("Numero seriale"), QString());
    m_column->addWidget(m_serial);
    m_column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Ubicazione"), this));
    m_location = lineField(QStringLiteral("location"), QStringLiteral("Ubicazione"),
                           QStringLiteral("Es. ingresso, locale tecnico, rack ufficio"));
    m_column->addWidget(m_location);
    m_zoneLabel = dialog_parts::translatedFieldLabel(m_options.zoneLabel, this);
    m_column->addWidget(m_zoneLabel);
    m_zone = lineField(QStringLiteral("zone"), m_options.zoneLabel, QString());
    m_column->addWidget(m_zone);
    m_column->addWidget(dialog_parts::translatedFieldLabel(QStringLiteral("Note"), this));
    m_notes = new QPlainTextEdit(this);
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 16);
    m_column->addWidget(m_notes);
    m_column->addStretch();
    updateZone();
}

QLineEdit *DeviceForm::lineField(const QString &objectName, const QString &label, const QString &hint)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setAccessibleName(translateUiLiteral(label));
    if (m_options.decorated && !hint.isEmpty())
        edit->setPlaceholderText(translateUiLiteral(hint));
    return edit;
}

void DeviceForm::chooseModule(const QString &moduleCode)
{
    if (moduleCode == m_moduleCode)
        return;
    m_moduleCode = moduleCode;
    m_moduleBox->setCurrentIndex(m_moduleBox->findData(moduleCode));
    if (m_options.clearTypeOnModuleChange)
        m_type->clear();
    rebuildChips();
    updateZone();
}

void DeviceForm::rebuildChips()
{
    // Only a module change rebuilds the chips, never a chip's own press.
    if (m_chips) {
        m_column->removeWidget(m_chips);
        m_chips->hide();
        m_chips->setParent(nullptr);
        m_chips->deleteLater();
    }
    m_chips = device_classification::deviceTypeSuggestionChips(m_type, m_moduleCode, {}, this);
    m_column->insertWidget(m_chipsIndex, m_chips);
}

void DeviceForm::readDetails(DeviceService::DeviceValues &values) const
{
    values.brand = m_brand->text();
    values.model = m_model->text();
    values.serialNumber = m_serial->text();
    values.location = m_location->text();
    values.zoneNumber = m_zone->text();
    values.notes = m_notes->toPlainText();
}

void DeviceForm::updateZone()
{
    const bool alarm = m_moduleCode == QLatin1String("alarm");
    m_zoneLabel->setVisible(alarm);
    m_zone->setVisible(alarm);
}
