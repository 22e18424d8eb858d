#include "pages/systems/system_technical_tab.h"

#include "models/systems/system_types.h"
#include "pages/systems/system_detail_parts.h"
#include "widgets/controls/label_column.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SystemTechnicalTab::SystemTechnicalTab(const Customer &customer, const SecuritySystem &system, QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("technicalData"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("technicalDataBody"));
    body->setStyleSheet(QStringLiteral("QWidget#technicalDataBody { background: transparent; }"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 16, 16, 16);

    auto *card = new QFrame(body);
    card->setObjectName(QStringLiteral("technicalCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(roundIconLabel(system_types::systemTypeIcon(system.systemType()), 24, 26, palette(), card));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = Text::plain(system.name(), textStyleOf(20, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                             Text::Overflow::Clip, 0, card);
    name->setObjectName(QStringLiteral("technicalName"));
    name->setWordWrap(true);
    names->addWidget(name);
    auto *type = new Text(system_types::systemTypeLabel(system.systemType()), TextStyle{},
                          Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 0, card);
    type->setObjectName(QStringLiteral("technicalType"));
    names->addWidget(type);
    header->addLayout(names, 1);
    column->addLayout(header);
    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    const QColor ink = palette().color(QPalette::ButtonText);
    auto *labels = new LabelColumn(110, card);
    const auto infoRow = [&](const QString &icon, const QString &label, const QString &value) {
        // Icon, the bold label in a column at least 110 px wide, the selectable value.
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *glyph = iconLabel(icon, ink, 20, card);
        row->addWidget(glyph, 0, Qt::AlignTop);
        auto *labelText =
            new Text(label, textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Clip, 0, card);
        labels->add(labelText);
        labelText->setObjectName(QStringLiteral("infoLabel"));
        row->addWidget(labelText, 0, Qt::AlignTop);
        Text *valueText = system_detail_parts::selectableValue(value, card);
        valueText->setObjectName(QStringLiteral("infoValue"));
        row->addWidget(valueText, 1, Qt::AlignTop);
        column->addLayout(row);
    };
    infoRow(QStringLiteral("person"), QStringLiteral("Cliente"), customer.displayName());
    const QString location = system.locationLabel();
    if (!location.isEmpty())
        infoRow(QStringLiteral("location_pin"), QStringLiteral("Ubicazione"), location);
    // Shown as stored when not blank.
    using system_detail_parts::isFilled;
    if (isFilled(system.brand()))
        infoRow(QStringLiteral("factory"), QStringLiteral("Marca"), *system.brand());
    if (isFilled(system.model()))
        infoRow(QStringLiteral("devices"), QStringLiteral("Modello"), *system.model());
    if (isFilled(system.serialNumber()))
        infoRow(QStringLiteral("qr_code"), QStringLiteral("Seriale"), *system.serialNumber());
    if (isFilled(system.notes()))
        infoRow(QStringLiteral("notes"), QStringLiteral("Note"), *system.notes());
    bodyLayout->addWidget(card);
    bodyLayout->addStretch();
    setWidget(body);
}
