#pragma once

#include "widgets/text/text.h"

#include <QFont>

#include <optional>

// A Text style in one call; what is left out keeps the inherited font and palette.
TextStyle textStyleOf(qreal pixelSize, int weight = QFont::Normal, std::optional<QColor> color = std::nullopt,
                      std::optional<qreal> letterSpacing = std::nullopt);
