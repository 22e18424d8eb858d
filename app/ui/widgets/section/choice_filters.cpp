/*
 * Builds a card of labelled combo boxes and flows them into one or three columns. build comes
 * first, because add parents each field to the card and only records it. A field gets its grid
 * cell when place runs, so place has to follow the adds and run again when the width changes.
 */
#include "widgets/section/choice_filters.h"

#include "widgets/controls/card_frame.h"
#include "widgets/text/text.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QVBoxLayout>

QFrame *ChoiceFilters::build(const QString &objectName, QWidget *parent)
{
    m_card = cardFrame(objectName, parent);
    m_grid = new QGridLayout(m_card);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(12);
    return m_card;
}

QComboBox *ChoiceFilters::add(const QString &objectName, const QString &label, Label shown)
{
    auto *box = new QWidget(m_card);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(4);
    auto *caption = shown == Label::AsWritten ? Text::plain(label, box) : new Text(label, box);
    caption->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    boxColumn->addWidget(caption);
    auto *combo = new QComboBox(box);
    combo->setObjectName(objectName);
    boxColumn->addWidget(combo);
    m_boxes.append(box);
    return combo;
}

void ChoiceFilters::place(int width, int rowWidth)
{
    if (!m_card)
        return;
    const int perRow = width >= rowWidth ? 3 : 1;
    for (QWidget *box : std::as_const(m_boxes))
        m_grid->removeWidget(box);
    // With three to a row, field 4 lands in row 1, column 1 (4 / 3 and 4 % 3); with one, in row 4,
    // column 0.
    for (int i = 0; i < m_boxes.size(); ++i)
        m_grid->addWidget(m_boxes.at(i), i / perRow, i % perRow);
    // Columns 1 and 2 go back to stretch 0 for a single column, or they would keep a share of the
    // width.
    for (int c = 0; c < 3; ++c)
        m_grid->setColumnStretch(c, c < perRow ? 1 : 0);
}
