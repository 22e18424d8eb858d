#include "screen/discard_later.h"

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
