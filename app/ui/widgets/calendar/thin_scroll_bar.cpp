/*
 * Paints a rounded handle in the theme's text colour at partial opacity, and no groove or arrows.
 */
#include "widgets/calendar/thin_scroll_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

ThinScrollBar::ThinScrollBar(const MorvaneThemeData &theme, QWidget *parent)
    : QScrollBar(Qt::Vertical, parent)
{
    m_handle = theme.onSurface;
    m_handle.setAlphaF(0.28);
    m_hover = theme.onSurface;
    m_hover.setAlphaF(0.45);
}

void ThinScrollBar::paintEvent(QPaintEvent *)
{
    // An empty range means that there is nothing to scroll, so no handle is drawn.
    if (maximum() == minimum())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    const bool hovered =
        (option.state & QStyle::State_MouseOver) && (option.activeSubControls & QStyle::SC_ScrollBarSlider);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // isSliderDown() keeps the stronger colour through a whole drag, even when the pointer strays
    // off the handle.
    painter.setBrush(hovered || isSliderDown() ? m_hover : m_handle);
    painter.drawRoundedRect(QRectF(handle), 4, 4);
}
