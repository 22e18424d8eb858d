#pragma once

#include <QColor>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

// A transparent square of `size` (drawn at twice the density) filled by a disc of `fill`; the
// badges paint their content over it.
QPixmap discPixmap(int size, const QColor &fill);

// A circular picture: the icon set's `icon` in `ink`, centred on a disc of `fill`.
QPixmap roundIconPixmap(const QString &icon, int radius, int iconSize, const QColor &fill, const QColor &ink);

// The tinted form every list and detail page uses: the palette's highlight over a faint disc of it.
QPixmap roundIconPixmap(const QString &icon, int radius, int iconSize, const QPalette &palette);

// The tinted form in a label of its size.
QLabel *roundIconLabel(const QString &icon, int radius, int iconSize, const QPalette &palette, QWidget *parent);
