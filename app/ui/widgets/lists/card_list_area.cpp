#include "widgets/lists/card_list_area.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

CardListArea::CardListArea(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
}

void CardListArea::setRows(QList<int> rows, const ListCard::Shape &shape, const ListCard::Names &names)
{
    m_rows = std::move(rows);
    m_shape = shape;
    if (!(names == m_names)) {
        qDeleteAll(m_cards);
        m_cards.clear();
        m_names = names;
    }
    layoutCards();
}

QList<ListCard *> CardListArea::visibleCards() const
{
    QList<ListCard *> shown;
    for (ListCard *card : m_cards)
        if (!card->isHidden())
            shown.append(card);
    std::sort(shown.begin(), shown.end(), [](ListCard *a, ListCard *b) { return a->y() < b->y(); });
    return shown;
}

void CardListArea::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutCards();
}

void CardListArea::scrollContentsBy(int, int)
{
    layoutCards();
}

void CardListArea::layoutCards()
{
    ListCard::Shape effective = m_shape;
    effective.oneRow =
        m_shape.density == ListDensity::Complete && viewport()->width() - kOneRowReserved >= kOneRowTextWidth;
    if (!(effective == m_effective)) {
        qDeleteAll(m_cards);
        m_cards.clear();
        m_effective = effective;
    }
    const int count = int(m_rows.size());
    const int cardHeight = m_effective.height();
    const int pitch = cardHeight + kCardSpacing;
    const int viewHeight = viewport()->height();
    const int total = count > 0 ? count * pitch - kCardSpacing : 0;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewHeight);
    bar->setRange(0, std::max(0, total - viewHeight));
    const int offset = bar->value();
    const int first = pitch > 0 ? offset / pitch : 0;
    const int needed = count > 0 ? std::min(count - first, viewHeight / pitch + 2) : 0;
    while (m_cards.size() < needed) {
        auto *card = new ListCard(m_effective, m_names, viewport());
        if (m_wire)
            m_wire(card);
        m_cards.append(card);
    }
    const int width = viewport()->width();
    for (int i = 0; i < m_cards.size(); ++i) {
        ListCard *card = m_cards[i];
        if (i >= needed || !m_describe) {
            card->hide();
            continue;
        }
        const int index = first + i;
        card->bind(m_rows[index], m_describe(m_rows[index]));
        card->setGeometry(0, index * pitch - offset, width, cardHeight);
        card->show();
    }
}
