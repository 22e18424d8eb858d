#pragma once

#include <QString>

class QPushButton;
class QWidget;

// The extended floating button of a section page ("Nuovo intervento", "Nuova commessa"): the
// theme's primary colour, an icon and a translated label, laid over the bottom right of the page's
// body. Hidden until the page knows the member may use it.
QPushButton *floatingActionButton(const QString &icon, const QString &literal, QWidget *body);

// Moves `button` to the bottom right corner of `body`, `margin` from its edges, above its siblings.
void placeFloatingActionButton(QPushButton *button, const QWidget *body, int margin = 24);
