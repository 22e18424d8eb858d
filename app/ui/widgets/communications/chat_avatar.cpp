/*
 * Draws a filled circle with bold initials centred in it. The theme is looked up at each paint, so
 * a change between light and dark needs only a repaint.
 */
#include "widgets/communications/chat_avatar.h"

#include "theme/morvane_theme.h"

#include <QPainter>

ChatAvatar::ChatAvatar(QString initials, int radius, QWidget *parent)
    : QWidget(parent), m_initials(std::move(initials)), m_radius(radius)
{
    setFixedSize(2 * radius, 2 * radius);
    setAccessibleName(m_initials);
}

void ChatAvatar::paintEvent(QPaintEvent *)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The container shade of the primary colour, with the text in the colour that reads on it.
    const QColor fill = theme.isDark() ? theme.primary.darker(250) : theme.primary.lighter(175);
    painter.setBrush(fill);
    painter.drawEllipse(rect());
    QFont font = this->font();
    font.setBold(true);
    // Three quarters of the radius, but at least 10 pixels: radius 24 gives 18, radius 20 gives
    // 15, and radius 12 would give 9 and is raised to 10.
    font.setPixelSize(qMax(10, m_radius * 3 / 4));
    painter.setFont(font);
    painter.setPen(theme.isDark() ? theme.primary.lighter(170) : theme.primary.darker(250));
    painter.drawText(rect(), Qt::AlignCenter, m_initials);
}
