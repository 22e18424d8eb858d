#include "widgets/documents/round_icon.h"

#include "widgets/controls/svg_icon.h"

#include <QPainter>

QPixmap roundIconPixmap(const QString &icon, int radius, int iconSize, const QPalette &palette)
{
    const int size = radius * 2;
    const qreal ratio = 2.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette.color(QPalette::Highlight);
    fill.setAlpha(40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0, 0, size, size));
    const QPixmap glyph = iconPixmap(icon, palette.color(QPalette::Highlight), iconSize);
    painter.drawPixmap(QRectF((size - iconSize) / 2.0, (size - iconSize) / 2.0, iconSize, iconSize), glyph,
                       QRectF(QPointF(0, 0), glyph.size()));
    return pixmap;
}
