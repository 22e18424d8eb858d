#pragma once

#include <QRect>

#include <functional>

class QPainter;

// Paints `area` in bands of rows, `paint` once a band with the painter clipped to it. The raster
// engine hands a fill or a copy of more rows to its thread pool; starting and waking those threads
// costs more than the fills a page draws, at the first frame above all.
void paintInBands(QPainter &painter, const QRect &area, const std::function<void(const QRect &band)> &paint);
