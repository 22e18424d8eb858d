/*
 * Walks an area from top to bottom in strips and hands each one to a callback, with the painter's
 * state saved and restored around the call.
 */
#include "widgets/brand/banded_paint.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

void paintInBands(QPainter &painter, const QRect &area, const std::function<void(const QRect &band)> &paint)
{
    // Fewer device rows than the engine's threshold for its threads (96 spans).
    constexpr qreal kBandDeviceRows = 64;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // At a pixel ratio of 2 a band is 32 logical rows, which are again 64 device rows.
    const int rows = std::max(1, int(kBandDeviceRows / std::max<qreal>(1.0, ratio)));
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        // The last band keeps just the rows left: 100 rows at ratio 1 give 64 and 36.
        const QRect band(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top));
        painter.save();
        painter.setClipRect(band, Qt::IntersectClip);
        paint(band);
        painter.restore();
    }
}
