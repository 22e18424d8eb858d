#include "screen/discard_later.h"

#include <QLayout>
#include <QWidget>

void discardLater(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    // Leaving the parent takes it out of the parent's layouts, and out of reach of anything that
    // looks for the living children until it goes.
    widget->setParent(nullptr);
    widget->deleteLater();
}

void discardLayoutItems(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}
