#include "widgets/controls/see_through_scroll_area.h"

#include <QFrame>
#include <QScrollArea>

QScrollArea *seeThroughScrollArea(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QScrollArea *formScrollArea(QWidget *parent)
{
    QScrollArea *scroll = seeThroughScrollArea(parent);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return scroll;
}
