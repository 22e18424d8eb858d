#pragma once

#include <QColor>
#include <QPixmap>

class QLabel;
class QString;
class QWidget;

// An icon of the icon set (app/ui/icons/<name>.svg on a 24-unit grid, built into the library)
// drawn at twice its size in `color`: its files write the colour as the letter C in quotes
// ('C'), so one drawing serves every palette. A transparent pixmap for an unknown name.
QPixmap iconPixmap(const QString &name, const QColor &color, int size);

// The icon as a fixed-size, see-through label that lets clicks reach the control beneath it.
QLabel *iconLabel(const QString &name, const QColor &color, int size, QWidget *parent = nullptr);
