#pragma once

#include <QString>

class CardListModel;
class CardListView;
class QWidget;

// The long lists of the operators' pages (support requests, servers) on the list view that makes
// widgets only for the rows on screen: thousands of rows cost what one screenful does.
namespace console_list {

// The pages' column: at most this wide, centred, with the pages' margins and 12 px between cards.
constexpr int kMaxWidth = 1220;

// A list view over `model` whose rows the page builds itself (CardListView::setRowWidget).
CardListView *makeList(CardListModel *model, const QString &objectName, QWidget *parent);

// Puts a row's `card` in the pages' centred column; `first` and `last` get the page's margins.
QWidget *placeRow(QWidget *card, bool first, bool last, QWidget *parent);

} // namespace console_list
