#include "widgets/home/dashboard_top_bar.h"

#include "theme/morvane_theme.h"

#include <QPainter>

DashboardTopBar::DashboardTopBar(bool alwaysDark, bool darkTheme, QWidget *parent)
    : QWidget(parent)
    , m_dark(alwaysDark || darkTheme)
{
    setObjectName(QStringLiteral("dashboardTopBar"));
    if (m_dark)
        setProperty("morvaneRole", QStringLiteral("topBar"));
}

void DashboardTopBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    painter.fillRect(rect(), m_dark ? QColor(0x11, 0x13, 0x18) : theme.surface);
    painter.fillRect(QRect(0, height() - 1, width(), 1), m_dark ? QColor(255, 255, 255, 28) : theme.divider);
}
