#pragma once

#include <QByteArray>
#include <QColor>

namespace logo_files {

QByteArray png(QColor colour, int width = 120, int height = 60);
// A one-page PDF whose page is `colour` in its left half and empty (transparent) in its right half.
QByteArray pdf(QColor colour);
QByteArray svg();

} // namespace logo_files
