/*
 * Shows a long list with widgets only for the rows near the view, in one of two modes. Without a
 * row builder, cards of equal height are pooled and bound to other rows; with one, widgets of
 * varying height are built, measured and discarded as they scroll past. New rows, rebinding,
 * resizing and scrolling all lead to layoutCards() or layoutRowWidgets(), which set the scroll
 * range and place the children. In both, m_rows maps a list position to the row number given to
 * the callbacks.
 */
#include "widgets/lists/card_list_area.h"

#include <QApplication>
#include <QHash>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>

#include <algorithm>

namespace {

// A row widget's height at `width`: what its layout needs there when the text wraps, within the
// widget's own bounds (a widget without a layout has no size hint of its own).
int measuredHeight(QWidget *widget, int width)
{
    // Applies pending layout changes first, so the height asked for below is current.
    if (QLayout *layout = widget->layout())
        layout->activate();
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    // A negative hint means there is none; the minimum hint and then the present height stand in.
    if (height < 0)
        height = widget->minimumSizeHint().height();
    if (height < 0)
        height = widget->height();
    return std::clamp(height, widget->minimumHeight(), widget->maximumHeight());
}

} // namespace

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
    if (m_rowWidget) {
        // The row builder ignores shape and names; only the row order matters, so the offsets are
        // computed anew.
        m_topsDirty = true;
        layoutRowWidgets(true);
        return;
    }
    m_shape = shape;
    if (!(names == m_names)) {
        // Cards receive their names when built, so different names call for new cards.
        qDeleteAll(m_cards);
        m_cards.clear();
        m_names = names;
    }
    layoutCards();
}

void CardListArea::setRowWidget(RowWidget build)
{
    m_rowWidget = std::move(build);
    qDeleteAll(m_cards);
    m_cards.clear();
    // Heights already measured are kept as estimates until the new widgets are measured.
    m_topsDirty = true;
    layoutRowWidgets(true);
}

void CardListArea::rebind()
{
    if (m_rowWidget)
        layoutRowWidgets(true);
    else
        layoutCards();
}

void CardListArea::scrollToEnd()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

QList<ListCard *> CardListArea::visibleCards() const
{
    QList<ListCard *> shown;
    for (ListCard *card : m_cards)
        if (!card->isHidden())
            shown.append(card);
    // Cards are reused in any order, so their position in the pool says nothing about their place
    // on screen.
    std::sort(shown.begin(), shown.end(), [](ListCard *a, ListCard *b) { return a->y() < b->y(); });
    return shown;
}

QList<std::pair<int, QWidget *>> CardListArea::visibleRowWidgets() const
{
    QList<std::pair<int, QWidget *>> shown;
    for (auto it = m_built.cbegin(); it != m_built.cend(); ++it)
        if (it.value())
            shown.append({it.key(), it.value()});
    // The container is keyed by row number, which need not follow the order on screen.
    std::sort(shown.begin(), shown.end(), [](const auto &a, const auto &b) { return a.second->y() < b.second->y(); });
    return shown;
}

bool CardListArea::focusNextPrevChild(bool next)
{
    if (!QAbstractScrollArea::focusNextPrevChild(next))
        return false;
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !viewport()->isAncestorOf(focused))
        return true;
    // The base class moves the focus but does not scroll to it. The rectangle is in viewport
    // coordinates, so a negative top lies above the view. QRect::bottom() is the last pixel
    // inside: with a view of 400 and a bottom of 419, the bar moves 419 − 400 + 1 = 20 plus the
    // spacing.
    const QRect shown(focused->mapTo(viewport(), QPoint(0, 0)), focused->size());
    QScrollBar *bar = verticalScrollBar();
    if (shown.top() < 0)
        bar->setValue(bar->value() + shown.top() - kCardSpacing);
    else if (shown.bottom() >= viewport()->height())
        bar->setValue(bar->value() + shown.bottom() - viewport()->height() + 1 + kCardSpacing);
    return true;
}

void CardListArea::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_rowWidget)
        layoutRowWidgets(false);
    else
        layoutCards();
}

void CardListArea::scrollContentsBy(int, int)
{
    // The children are placed again from the bar's value instead of being shifted by the deltas.
    if (m_rowWidget)
        layoutRowWidgets(false);
    else
        layoutCards();
}

void CardListArea::layoutCards()
{
    ListCard::Shape effective = m_shape;
    // The one-row form depends on the width as well, so a resize can switch it; m_shape keeps what
    // was asked for.
    effective.oneRow =
        m_shape.density == ListDensity::Complete && viewport()->width() - kOneRowReserved >= kOneRowTextWidth;
    if (!(effective == m_effective)) {
        // A card's shape is fixed when it is built, so the pool starts over.
        qDeleteAll(m_cards);
        m_cards.clear();
        m_effective = effective;
    }
    const int count = int(m_rows.size());
    const int cardHeight = m_effective.height();
    const int pitch = cardHeight + kCardSpacing;
    const int viewHeight = viewport()->height();
    // There is no spacing after the last card, hence one is subtracted.
    const int total = count > 0 ? count * pitch - kCardSpacing : 0;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewHeight);
    bar->setRange(0, std::max(0, total - viewHeight));
    // Read after setRange(), which may have lowered the value and so run this method again through
    // scrollContentsBy().
    const int offset = bar->value();
    const int first = pitch > 0 ? offset / pitch : 0;
    // Two more than fit whole, for the cards cut off at the top and bottom. With a pitch of 100, a
    // view of 250 and an offset of 90, rows 0 to 3 are taken, covering up to 400 where 340 is
    // needed.
    const int needed = count > 0 ? std::min(count - first, viewHeight / pitch + 2) : 0;
    while (m_cards.size() < needed) {
        auto *card = new ListCard(m_effective, m_names, viewport());
        // Runs once per card, not per row: what it connects must cope with the card showing other
        // rows later.
        if (m_wire)
            m_wire(card);
        m_cards.append(card);
    }
    const int width = viewport()->width();
    if (!m_describe) {
        for (ListCard *card : std::as_const(m_cards))
            card->hide();
        return;
    }
    // A row still on screen stays on the card that shows it (a keystroke that narrows the list,
    // a scroll step): its widgets are kept, not made again. The other rows take the free cards.
    QHash<int, ListCard *> showing;
    for (ListCard *card : std::as_const(m_cards))
        if (!card->isHidden() && card->row() >= 0)
            showing.insert(card->row(), card);
    QList<ListCard *> placed(needed, nullptr);
    // take() gives null for a row no card shows, and removes the entry so that one card cannot be
    // placed twice.
    for (int i = 0; i < needed; ++i)
        placed[i] = showing.take(m_rows[first + i]);
    QList<ListCard *> free;
    for (ListCard *card : std::as_const(m_cards))
        if (!placed.contains(card))
            free.append(card);
    for (int i = 0; i < needed; ++i) {
        // The pool holds at least as many cards as needed, so a free one is left for each unplaced
        // row.
        ListCard *card = placed[i] ? placed[i] : free.takeFirst();
        const int index = first + i;
        // Bound again even when the card already shows this row, which is how rebind() refreshes
        // its content.
        card->bind(m_rows[index], m_describe(m_rows[index]));
        card->setGeometry(0, index * pitch - offset, width, cardHeight);
        card->show();
    }
    for (ListCard *card : std::as_const(free))
        card->hide();
}

int CardListArea::heightOf(int row) const
{
    const auto found = m_measured.constFind(row);
    if (found != m_measured.cend())
        return *found;
    // Rows not yet measured count as the average of the measured ones: after heights of 80 and
    // 100, an unseen row counts as 90.
    return m_measured.isEmpty() ? kUnmeasuredHeight : int(m_measuredSum / m_measured.size());
}

void CardListArea::measureTops()
{
    const int count = int(m_rows.size());
    // One entry more than rows: the last is the end of the list including a trailing spacing,
    // which callers subtract.
    m_tops.resize(count + 1);
    m_tops[0] = 0;
    for (int i = 0; i < count; ++i)
        m_tops[i + 1] = m_tops[i] + heightOf(m_rows[i]) + kCardSpacing;
    m_topsDirty = false;
}

void CardListArea::retire(QWidget *widget)
{
    if (!widget)
        return;
    // The widget may be the one whose click asked for this: it goes once that click is handled.
    widget->hide();
    // Detached at once, so the viewport no longer has it as a child while its deletion is pending.
    widget->setParent(nullptr);
    widget->deleteLater();
}

void CardListArea::layoutRowWidgets(bool rebuild)
{
    // Changing the bar or showing a widget can call back into this method through scrolling or
    // resizing; the flag stops the nested run.
    if (m_laying || !m_rowWidget)
        return;
    m_laying = true;
    const int width = viewport()->width();
    if (width != m_measuredWidth) {
        // Wrapped text makes heights depend on the width, so none of the old measurements hold.
        m_measured.clear();
        m_measuredSum = 0;
        m_measuredWidth = width;
        m_topsDirty = true;
    }
    if (rebuild) {
        for (const QPointer<QWidget> &widget : std::as_const(m_built))
            retire(widget);
        m_built.clear();
    }
    QScrollBar *bar = verticalScrollBar();
    // The end stays in view while rows measured on the way move it: a conversation always, any
    // list scrolled to its end (else the last rows stay out of reach until the next scroll).
    const bool atEnd = bar->value() >= bar->maximum() && (m_followsEnd || (!rebuild && bar->maximum() > 0));
    const int count = int(m_rows.size());
    const int viewHeight = viewport()->height();
    int first = 0;
    int last = -1;
    // Measuring what comes on screen changes the offsets below it: a few passes settle them.
    for (int pass = 0; pass < 3; ++pass) {
        if (m_topsDirty)
            measureTops();
        const int total = count > 0 ? m_tops[count] - kCardSpacing : 0;
        bar->setPageStep(viewHeight);
        bar->setRange(0, std::max(0, total - viewHeight));
        if (atEnd)
            bar->setValue(bar->maximum());
        const int offset = bar->value();
        first =
            std::max(0, int(std::upper_bound(m_tops.cbegin(), m_tops.cbegin() + count, offset) - m_tops.cbegin()) - 1);
        last = first - 1;
        bool changed = false;
        QSet<int> shown;
        // Rows are added until those measured fill the view: a guess of their height would build
        // rows that end up below it (or too few, which the next pass adds).
        int bottom = m_tops[first];
        for (int i = first; i < count && bottom < offset + viewHeight; ++i) {
            const int row = m_rows[i];
            QPointer<QWidget> &widget = m_built[row];
            // Also true when the widget was destroyed elsewhere, since the QPointer clears itself;
            // the row is then built again.
            if (!widget) {
                widget = m_rowWidget(row, viewport());
                if (!widget) {
                    // The lookup above inserted an empty entry; a builder that returns null leaves
                    // the row without a widget.
                    m_built.remove(row);
                    continue;
                }
                widget->setGeometry(0, m_tops[i] - offset, width, heightOf(row));
                widget->show();
            }
            const int height = measuredHeight(widget, width);
            const auto known = m_measured.constFind(row);
            if (known == m_measured.cend() || *known != height) {
                // Keeps the sum in step with the map: a new height of 100 adds 100, a change from
                // 80 to 100 adds 20.
                m_measuredSum += height - (known == m_measured.cend() ? 0 : *known);
                m_measured.insert(row, height);
                changed = true;
            }
            bottom += height + kCardSpacing;
            shown.insert(row);
            last = i;
        }
        for (auto it = m_built.begin(); it != m_built.end();) {
            if (shown.contains(it.key())) {
                ++it;
                continue;
            }
            // Rows out of view lose their widgets, but their heights stay in m_measured, so the
            // offsets hold.
            retire(it.value());
            it = m_built.erase(it);
        }
        if (!changed)
            break;
        m_topsDirty = true;
    }
    // Reached when the last pass still changed a height: the offsets and range are brought up to
    // date without building more rows.
    if (m_topsDirty) {
        measureTops();
        bar->setRange(0, std::max(0, (count > 0 ? m_tops[count] - kCardSpacing : 0) - viewHeight));
        if (atEnd)
            bar->setValue(bar->maximum());
    }
    // Placement waits until here, when tops and scroll value are final; positions given during the
    // passes were provisional.
    const int offset = bar->value();
    for (int i = first; i <= last && i < count; ++i) {
        if (QWidget *widget = m_built.value(m_rows[i]))
            widget->setGeometry(0, m_tops[i] - offset, width, m_measured.value(m_rows[i], heightOf(m_rows[i])));
    }
    m_laying = false;
}
