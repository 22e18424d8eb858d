#include "pages/home/dashboard_narrow_view.h"

#include "pages/home/dashboard_parts.h"

#include <QScrollArea>
#include <QVBoxLayout>

DashboardNarrowView::DashboardNarrowView(const DashboardParts &parts, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("classicDashboard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(parts.classicTopBar(true));
    QWidget *body = nullptr;
    QScrollArea *scroll = DashboardParts::scrollBody(this, &body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(16);
    column->addWidget(parts.mobileHero());
    if (QWidget *notice = parts.pendingDevicesNotice())
        column->addWidget(notice);
    column->addWidget(parts.status());
    column->addWidget(parts.boardPanel()); // hidden without the right: the layout leaves no gap for it
    if (QWidget *actions = parts.quickActions())
        column->addWidget(actions);
    column->addSpacing(24);
    column->addStretch(1);
    scroll->setWidget(body);
    body->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    outer->addWidget(parts.mobileBottomBar());
}
