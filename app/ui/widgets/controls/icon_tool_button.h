#pragma once

#include <QColor>
#include <QString>

class QToolButton;
class QWidget;

// A flat button showing the icon `icon` at 22 px in `colour`, `tooltip` (a literal) its tooltip and
// accessible name: the tools above and under a shown document.
QToolButton *iconToolButton(const QString &icon, const QString &tooltip, const QColor &colour, QWidget *parent);
