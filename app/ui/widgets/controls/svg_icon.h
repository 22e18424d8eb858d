#pragma once

#include <QColor>
#include <QPixmap>

class QLabel;
class QString;
class QWidget;

// An icon drawn at twice its size from a 24-unit SVG body whose colour placeholder is the
// letter C in quotes ('C'), so one body serves every palette.
QPixmap svgIconPixmap(const char *body, const QColor &color, int size);

// An icon of the icon set (app/ui/icons/<name>.svg, built into the library) drawn at twice
// its size in `color`; a transparent pixmap for an unknown name. Its files use the same 'C'.
QPixmap iconPixmap(const QString &name, const QColor &color, int size);

// The icon as a fixed-size, see-through label that lets clicks reach the control beneath it.
QLabel *svgIconLabel(const char *body, const QColor &color, int size, QWidget *parent = nullptr);

// iconPixmap as such a label.
QLabel *iconLabel(const QString &name, const QColor &color, int size, QWidget *parent = nullptr);
