/*
 * Wraps the list view for long pages: one function names the view and its states, the other sets a
 * card in a centred column.
 */
#include "pages/platform/console_list.h"

#include "widgets/lists/card_list_area.h"
#include "widgets/lists/card_list_view.h"

#include <QHBoxLayout>

namespace console_list {

CardListView *makeList(CardListModel *model, const QString &objectName, QWidget *parent)
{
    CardListView::Names names;
    names.list = objectName;
    names.progress = objectName + QStringLiteral("Progress");
    names.empty = objectName + QStringLiteral("Empty");
    names.error = objectName + QStringLiteral("Error");
    return new CardListView(model, names, parent);
}

QWidget *placeRow(QWidget *card, bool first, bool last, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    // 12 px between cards: the list's own gap and this margin.
    layout->setContentsMargins(16, first ? 16 : 0, 16, last ? 24 : 12 - CardListArea::kCardSpacing);
    layout->setSpacing(0);
    card->setParent(holder);
    card->setMaximumWidth(kMaxWidth);
    layout->addStretch(1);
    // With the side margins of 16 taken off, a 1500 px row leaves 1468: the card stops at 1220 and
    // the equal stretches take 124 each.
    layout->addWidget(card, 100);
    layout->addStretch(1);
    return holder;
}

} // namespace console_list
