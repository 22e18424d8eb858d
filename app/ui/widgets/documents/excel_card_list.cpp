#include "widgets/documents/excel_card_list.h"

#include "widgets/documents/column_name.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

ExcelCardList::ExcelCardList(QList<QStringList> rows, std::optional<QStringList> headingRow, QList<QStringList> allRows,
                             int columnCount, QWidget *parent)
    : QWidget(parent), m_rows(std::move(rows)), m_headingRow(std::move(headingRow)), m_columnCount(columnCount)
{
    setObjectName(QStringLiteral("ExcelCardList"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_rows.isEmpty()) {
        auto *empty = new Text(QStringLiteral("Nessun risultato."), textStyleOf(15), Qt::AlignCenter);
        empty->setObjectName(QStringLiteral("cardsEmpty"));
        layout->addWidget(empty, 1);
        return;
    }
    // A row's position among all rows: the first row not yet used that equals it, since the
    // filtered rows keep the sheet's order.
    qsizetype cursor = 0;
    for (const QStringList &row : m_rows) {
        while (cursor < allRows.size() && allRows.at(cursor) != row)
            ++cursor;
        m_positions.append(int(cursor) + 1);
        if (cursor < allRows.size())
            ++cursor;
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("cardsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(m_scroll);
    m_cards = new QVBoxLayout(content);
    m_cards->setContentsMargins(12, 12, 12, 80);
    m_cards->setSpacing(10);
    m_cards->addStretch();
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_scroll->verticalScrollBar()->maximum() - 400)
            buildMore();
    });
    buildMore();
}

void ExcelCardList::buildMore()
{
    const int end = std::min(int(m_rows.size()), m_built + kBatch);
    for (; m_built < end; ++m_built)
        m_cards->insertWidget(m_cards->count() - 1, card(m_rows.at(m_built), m_positions.at(m_built)));
}

QWidget *ExcelCardList::card(const QStringList &row, int position)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("excelCard"));
    card->setProperty("morvaneRole", QStringLiteral("card"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    auto *heading = new Text(QStringLiteral("Riga "), textStyleOf(15, QFont::Bold));
    heading->setText(QStringLiteral("Riga "), QString::number(position));
    heading->setObjectName(QStringLiteral("cardHeading"));
    layout->addWidget(heading);
    for (int column = 0; column < std::min(int(row.size()), m_columnCount); ++column) {
        const QString &value = row.at(column);
        if (value.trimmed().isEmpty())
            continue;
        QString label = m_headingRow && column < m_headingRow->size() ? m_headingRow->at(column).trimmed() : QString();
        if (label.isEmpty())
            label = columnName(column);
        auto *line = new QHBoxLayout;
        auto *labelText = Text::plain(label, textStyleOf(12, QFont::Bold), Qt::AlignLeft | Qt::AlignTop,
                                      Text::Overflow::Ellipsis, 2);
        labelText->setObjectName(QStringLiteral("cardLabel"));
        labelText->setFixedWidth(120);
        auto *valueText = Text::plain(value, textStyleOf(14), Qt::AlignLeft | Qt::AlignTop);
        valueText->setObjectName(QStringLiteral("cardValue"));
        valueText->setWordWrap(true);
        valueText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        line->addWidget(labelText);
        line->addWidget(valueText, 1);
        layout->addLayout(line);
    }
    return card;
}
