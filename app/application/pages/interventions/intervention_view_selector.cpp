/*
 * Offers the same four views as two sets of buttons, wide segments and scrollable chips, built in
 * one pass from a single static table. A click on either hands out the view's key through
 * viewChosen; showView() then marks that view in both sets and shows one of them. The key is also
 * the tail of each button's object name, which is how showView() finds the button again.
 */
#include "pages/interventions/intervention_view_selector.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/controls/svg_icon.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {

struct ViewInfo
{
    QString key;
    QString label;
    QString icon;
    QString emptyText;
};

const QList<ViewInfo> &views()
{
    static const QList<ViewInfo> list{
        {QStringLiteral("open"), QStringLiteral("Aperti"), QStringLiteral("wrench"),
         QStringLiteral("Nessun intervento aperto.")},
        {QStringLiteral("pending"), QStringLiteral("Da validare"), QStringLiteral("history"),
         QStringLiteral("Nessun intervento in sospeso.")},
        {QStringLiteral("closed"), QStringLiteral("Chiusi"), QStringLiteral("check_circle"),
         QStringLiteral("Nessun intervento chiuso.")},
        {QStringLiteral("calendar"), QStringLiteral("Agenda"), QStringLiteral("calendar"), QString()},
    };
    return list;
}

} // namespace

// The agenda's entry has no text and an unknown key matches no entry, so both give an empty
// string.
QString InterventionViewSelector::emptyText(const QString &view)
{
    for (const ViewInfo &info : views())
        if (info.key == view)
            return info.emptyText;
    return {};
}

InterventionViewSelector::InterventionViewSelector(const QString &view, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor ink = palette().color(QPalette::ButtonText);

    m_segmented = new QWidget(this);
    m_segmented->setObjectName(QStringLiteral("viewSegments"));
    auto *segments = new QHBoxLayout(m_segmented);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // A QButtonGroup is exclusive by default, so each set needs its own: in a shared group the
    // segment and the chip of one view could not be checked together.
    m_segmentedGroup = new QButtonGroup(m_segmented);

    auto *chipScroll = new QScrollArea(this);
    m_chips = chipScroll;
    chipScroll->setObjectName(QStringLiteral("viewChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *chipRow = new QWidget(chipScroll);
    auto *chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    m_chipGroup = new QButtonGroup(m_chips);

    for (const ViewInfo &info : views()) {
        const QIcon icon(iconPixmap(info.icon, ink, 18));
        auto *segment = new QPushButton(icon, translateUiLiteral(info.label), m_segmented);
        segment->setObjectName(QStringLiteral("viewSegment_") + info.key);
        segment->setCheckable(true);
        segment->setChecked(info.key == view);
        m_segmentedGroup->addButton(segment);
        segments->addWidget(segment, 1);
        auto *chip = new QToolButton(chipRow);
        chip->setObjectName(QStringLiteral("viewChip_") + info.key);
        chip->setIcon(icon);
        chip->setText(translateUiLiteral(info.label));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setCheckable(true);
        chip->setChecked(info.key == view);
        m_chipGroup->addButton(chip);
        chips->addWidget(chip);
        const QString key = info.key;
        // clicked is not emitted by setChecked(), so showView() can mark buttons without choosing
        // a view again.
        QObject::connect(segment, &QPushButton::clicked, this, [this, key] { emit viewChosen(key); });
        QObject::connect(chip, &QToolButton::clicked, this, [this, key] { emit viewChosen(key); });
    }
    chips->addStretch();
    chipScroll->setWidget(chipRow);
    // Measured after the loop because the row's size hint depends on its chips; a hint of 30 gives
    // a height of 42.
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 12);
    layout->addWidget(m_segmented);
    layout->addWidget(m_chips);
}

void InterventionViewSelector::showView(const QString &view, bool segmented)
{
    m_segmented->setVisible(segmented);
    m_chips->setVisible(!segmented);
    // The hidden set is marked too, so it is right when the width changes. For "open" the tail
    // "_open" fits both viewSegment_open and viewChip_open. The old button goes off when the new
    // one is checked; an exclusive group ignores unchecking its checked button.
    for (QButtonGroup *group : {m_segmentedGroup.data(), m_chipGroup.data()})
        for (QAbstractButton *button : group->buttons())
            button->setChecked(button->objectName().endsWith(QStringLiteral("_") + view));
}
