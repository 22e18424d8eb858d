#include "widgets/brand/morvane_logo.h"

#include "widgets/brand/banded_paint.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace {

QSvgRenderer &shieldRenderer()
{
    static QSvgRenderer renderer(QStringLiteral(":/theme/morvane_shield.svg"));
    return renderer;
}

void drawShield(QPainter &painter, const QRectF &box)
{
    QSvgRenderer &renderer = shieldRenderer();
    const QSizeF natural = renderer.defaultSize();
    const QSizeF fitted = natural.scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2, fitted.width(),
                        fitted.height());
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // In bands of fewer rows than the raster engine hands to its thread pool: the shield is
    // drawn at start-up, where starting and waking those threads costs more than its fills.
    const qreal band = 64 / std::max(1.0, std::abs(painter.deviceTransform().m22()));
    for (qreal top = target.top(); top < target.bottom(); top += band) {
        painter.save();
        painter.setClipRect(QRectF(target.left(), top, target.width(), band), Qt::IntersectClip);
        renderer.render(&painter, target);
        painter.restore();
    }
}

} // namespace

MorvaneLogo::MorvaneLogo(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void MorvaneLogo::setLogoSize(qreal size)
{
    m_size = size;
    setFixedSize(sizeHint());
    update();
}

QSize MorvaneLogo::sizeHint() const
{
    const int side = qCeil(m_size);
    return {side, side};
}

QPixmap MorvaneLogo::pixmap(qreal size, qreal devicePixelRatio)
{
    const int side = qCeil(size * devicePixelRatio);
    // Rasterising the vector shield is slow and its colours are fixed: the same side and pixel
    // ratio always give the same pixels, so each mark is drawn once and reused.
    const QString key = QStringLiteral("morvane-shield-%1-%2").arg(side).arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(side, side);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        drawShield(painter, QRectF(0, 0, side, side));
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void MorvaneLogo::paintEvent(QPaintEvent *event)
{
    // The shield rasterised once for this size and pixel ratio, not drawn from its vectors again
    // at every paint.
    QPainter painter(this);
    const QPixmap shield = pixmap(m_size, devicePixelRatioF());
    paintInBands(painter, event->rect(), [&](const QRect &) { painter.drawPixmap(QPointF(0, 0), shield); });
}
