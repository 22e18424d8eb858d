#include "widgets/controls/round_icon.h"

#include "widgets/controls/drawn_cache.h"
#include "widgets/controls/svg_icon.h"

#include <QLabel>
#include <QPainter>

namespace {

constexpr int kDrawnBadges = 256;

QPixmap drawRoundIcon(const QString &icon, int radius, int iconSize, const QColor &fill, const QColor &ink)
{
    const int size = radius * 2;
    QPixmap pixmap = discPixmap(size, fill);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPixmap glyph = iconPixmap(icon, ink, iconSize);
    painter.drawPixmap(QRectF((size - iconSize) / 2.0, (size - iconSize) / 2.0, iconSize, iconSize), glyph,
                       QRectF(QPointF(0, 0), glyph.size()));
    return pixmap;
}

} // namespace

QPixmap discPixmap(int size, const QColor &fill)
{
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0, 0, size, size));
    painter.end();
    return pixmap;
}

QPixmap roundIconPixmap(const QString &icon, int radius, int iconSize, const QColor &fill, const QColor &ink)
{
    // Drawn once per look: a list binds the same badge to every card, again at every keystroke.
    struct DrawnBadges;
    const QString key = icon + u'|' + QString::number(radius) + u'|' + QString::number(iconSize) + u'|'
        + QString::number(fill.rgba(), 16) + u'|' + QString::number(ink.rgba(), 16);
    return drawnOnce<DrawnBadges, QPixmap>(kDrawnBadges, key,
                                          [&] { return drawRoundIcon(icon, radius, iconSize, fill, ink); });
}

QPixmap roundIconPixmap(const QString &icon, int radius, int iconSize, const QPalette &palette)
{
    QColor fill = palette.color(QPalette::Highlight);
    fill.setAlpha(40);
    return roundIconPixmap(icon, radius, iconSize, fill, palette.color(QPalette::Highlight));
}

QLabel *roundIconLabel(const QString &icon, int radius, int iconSize, const QPalette &palette, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(roundIconPixmap(icon, radius, iconSize, palette));
    label->setFixedSize(radius * 2, radius * 2);
    return label;
}
