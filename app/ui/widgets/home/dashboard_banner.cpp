#include "widgets/home/dashboard_banner.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

DashboardBanner::DashboardBanner(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardBanner"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void DashboardBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath shape;
    shape.addRoundedRect(box, 22, 22);
    painter.setClipPath(shape);
    // Dark enough blues that white text reads on every part of the gradient.
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, QColor(0x0b, 0x2a, 0x6b));
    gradient.setColorAt(0.55, QColor(0x12, 0x46, 0xa8));
    gradient.setColorAt(1, QColor(0x0d, 0x3a, 0x8c));
    painter.fillPath(shape, gradient);

    // The streak: a pale band across the banner.
    QPainterPath streak;
    const qreal w = box.width();
    const qreal h = box.height();
    streak.moveTo(w * 0.52, 0);
    streak.lineTo(w * 0.64, 0);
    streak.lineTo(w * 0.46, h);
    streak.lineTo(w * 0.34, h);
    streak.closeSubpath();
    painter.fillPath(streak, QColor(255, 255, 255, 14));

    // The oversized shield, barely there, cut by the right edge.
    static QSvgRenderer shield(QStringLiteral(":/theme/morvane_shield.svg"));
    const qreal side = h * 1.5;
    painter.setOpacity(0.07);
    shield.render(&painter, QRectF(w - side * 0.7, (h - side) / 2, side, side));
}
