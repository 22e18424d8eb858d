#pragma once

#include <QList>
#include <QStringList>

// The ids of `items` in their order, to compare a list with the expected one at a glance.
template <typename Item> QStringList idsOf(const QList<Item> &items)
{
    QStringList ids;
    for (const Item &item : items)
        ids.append(item.id());
    return ids;
}
