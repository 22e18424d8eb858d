#pragma once

#include "widgets/lists/card_list_area.h"
#include "widgets/lists/card_list_view.h"

#include <QScrollBar>
#include <QString>
#include <QWidget>

// A list view builds widgets only for the rows on screen: this scrolls `list` from the top, a
// screenful at a time, until a descendant named `objectName` whose `property` is `value` shows,
// and returns it (none when no row has it).
inline QWidget *scrollToRowWidget(CardListView *list, const QString &objectName, const char *property,
                                  const QString &value)
{
    QScrollBar *bar = list->area()->verticalScrollBar();
    for (int offset = 0;; offset += qMax(1, bar->pageStep())) {
        bar->setValue(offset);
        for (QWidget *widget : list->findChildren<QWidget *>(objectName))
            if (widget->property(property).toString() == value && widget->isVisibleTo(list))
                return widget;
        if (offset >= bar->maximum())
            return nullptr;
    }
}
