#pragma once

#include <QPalette>
#include <QPixmap>
#include <QString>

// A circular avatar: the icon set's `icon` in the palette's highlight over a faint disc of it.
QPixmap roundIconPixmap(const QString &icon, int radius, int iconSize, const QPalette &palette);
