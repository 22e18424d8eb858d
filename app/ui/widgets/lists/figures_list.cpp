#include "widgets/lists/figures_list.h"

#include "widgets/lists/card_list_model.h"
#include "widgets/lists/card_list_view.h"

#include <QFont>
#include <QLabel>

#include <algorithm>

void setFixedRows(CardListModel &model, const QStringList &ids)
{
    const QStringList keys(ids.size());
    model.setRows(ids, keys, keys);
}

void fitToRows(CardListView *list, int rows, int maxRows)
{
    list->setFixedHeight(std::min(rows, maxRows) * (list->cardHeight() + 10) + 12);
}

std::function<QWidget *(QWidget *parent)> boldTrailing(const QString &text)
{
    return [text](QWidget *parent) -> QWidget * {
        auto *label = new QLabel(text, parent);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        return label;
    };
}
