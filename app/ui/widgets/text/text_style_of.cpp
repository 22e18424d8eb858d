#include "widgets/text/text_style_of.h"

TextStyle textStyleOf(qreal pixelSize, int weight, std::optional<QColor> color, std::optional<qreal> letterSpacing)
{
    TextStyle style;
    style.pixelSize = pixelSize;
    style.weight = weight;
    style.color = std::move(color);
    style.letterSpacing = letterSpacing;
    return style;
}
