#pragma once

#include "theme/morvane_theme.h"

#include <QColor>
#include <QScrollBar>

// The theme's thin vertical scroll bar, painted here: drawn through the style sheet, the week's
// eight bars took longer to paint after a step than all the cards. Its geometry and input stay
// the style's.
class ThinScrollBar final : public QScrollBar
{
public:
    explicit ThinScrollBar(const MorvaneThemeData &theme, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_handle;
    QColor m_hover;
};
