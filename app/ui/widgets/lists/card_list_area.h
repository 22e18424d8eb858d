#pragma once

#include "widgets/lists/list_card.h"

#include <QAbstractScrollArea>
#include <QList>

#include <functional>

// A scrolling column of equal cards that makes widgets only for the rows on screen, so the
// cost of a list does not grow with its length. Part of CardListView.
class CardListArea final : public QAbstractScrollArea
{
public:
    using Describe = std::function<ListCard::Content(int row)>;
    using Wire = std::function<void(ListCard *card)>;

    static constexpr int kCardSpacing = 8;

    explicit CardListArea(QWidget *parent);

    // `rows` are the page's row indices, top down. A shape or names unlike the last rebuild the cards.
    void setRows(QList<int> rows, const ListCard::Shape &shape, const ListCard::Names &names);
    void setDescribe(Describe describe) { m_describe = std::move(describe); }
    void setWire(Wire wire) { m_wire = std::move(wire); }
    // Binds the cards on screen again, e.g. after the selection changed.
    void rebind() { layoutCards(); }
    QList<ListCard *> visibleCards() const;
    int rowCount() const { return int(m_rows.size()); }
    const ListCard::Shape &shape() const { return m_effective; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutCards();

    ListCard::Shape m_shape;     // as asked
    ListCard::Shape m_effective; // with oneRow decided by the width
    ListCard::Names m_names;
    Describe m_describe;
    Wire m_wire;
    QList<int> m_rows;
    QList<ListCard *> m_cards;
    // Complete density goes one-row when the text keeps this much after picture, check box and
    // trailing widget (the reserved part).
    static constexpr int kOneRowTextWidth = 720;
    static constexpr int kOneRowReserved = 230;
};
