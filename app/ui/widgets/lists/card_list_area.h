#pragma once

#include "widgets/lists/list_card.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>

// A scrolling column of cards that makes widgets only for the rows on screen, so the cost of a
// list does not grow with its length. Part of CardListView.
//
// Rows are ListCards of one height, or widgets of the page's own (setRowWidget) of any height:
// those are measured as they come on screen, and rows not measured yet count as the average of
// the measured ones.
class CardListArea final : public QAbstractScrollArea
{
public:
    using Describe = std::function<ListCard::Content(int row)>;
    using Wire = std::function<void(ListCard *card)>;
    using RowWidget = std::function<QWidget *(int row, QWidget *parent)>;

    static constexpr int kCardSpacing = 8;

    explicit CardListArea(QWidget *parent);

    // `rows` are the page's row indices, top down. A shape or names unlike the last rebuild the cards.
    void setRows(QList<int> rows, const ListCard::Shape &shape, const ListCard::Names &names);
    void setDescribe(Describe describe) { m_describe = std::move(describe); }
    void setWire(Wire wire) { m_wire = std::move(wire); }
    // Rows drawn by the page itself instead of cards.
    void setRowWidget(RowWidget build);
    // Binds the rows on screen again, e.g. after the selection or a row's content changed.
    void rebind();
    // Keeps the end in view while it was in view, as rows come and grow (a conversation).
    void setFollowsEnd(bool follows) { m_followsEnd = follows; }
    void scrollToEnd();
    QList<ListCard *> visibleCards() const;
    // The page's own row widgets on screen, top down, with their rows.
    QList<std::pair<int, QWidget *>> visibleRowWidgets() const;
    int rowCount() const { return int(m_rows.size()); }
    const ListCard::Shape &shape() const { return m_effective; }

protected:
    // A row's control reached with the keyboard comes wholly into view, as in a scroll area.
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutCards();
    void layoutRowWidgets(bool rebuild);
    void measureTops();
    int heightOf(int row) const;
    void retire(QWidget *widget);

    ListCard::Shape m_shape;     // as asked
    ListCard::Shape m_effective; // with oneRow decided by the width
    ListCard::Names m_names;
    Describe m_describe;
    Wire m_wire;
    QList<int> m_rows;
    QList<ListCard *> m_cards;

    RowWidget m_rowWidget;
    QHash<int, QPointer<QWidget>> m_built; // by page row, those on screen
    QHash<int, int> m_measured;            // by page row, at m_measuredWidth
    int m_measuredWidth = -1;
    qint64 m_measuredSum = 0;
    QList<int> m_tops; // by position in m_rows, and the end after the last
    bool m_topsDirty = true;
    bool m_followsEnd = false;
    bool m_laying = false;
    // Complete density goes one-row when the text keeps this much after picture, check box and
    // trailing widget (the reserved part).
    static constexpr int kOneRowTextWidth = 720;
    static constexpr int kOneRowReserved = 230;
    static constexpr int kUnmeasuredHeight = 72;
};
