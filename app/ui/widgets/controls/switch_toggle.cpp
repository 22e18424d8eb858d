#include "widgets/controls/switch_toggle.h"

#include "theme/morvane_theme.h"

#include <QPainter>

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 22;

} // namespace

SwitchToggle::SwitchToggle(QWidget *parent)
    : QCheckBox(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const
{
    return QSize(kWidth + 4, kHeight + 4);
}

bool SwitchToggle::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void SwitchToggle::paintEvent(QPaintEvent *)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track((width() - kWidth) / 2.0, (height() - kHeight) / 2.0, kWidth, kHeight);
    QColor fill = isChecked() ? theme.primary : theme.inputFill;
    QColor knob = isChecked() ? theme.onPrimary : theme.hint;
    if (!isEnabled()) {
        fill.setAlphaF(0.38f);
        knob.setAlphaF(0.5f);
    }
    painter.setPen(isChecked() ? Qt::NoPen : QPen(theme.hint, 1.5));
    painter.setBrush(fill);
    painter.drawRoundedRect(track.adjusted(0.75, 0.75, -0.75, -0.75), kHeight / 2.0, kHeight / 2.0);
    const qreal diameter = isChecked() ? kHeight - 6 : kHeight - 10;
    const qreal centreX = isChecked() ? track.right() - kHeight / 2.0 : track.left() + kHeight / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawEllipse(QPointF(centreX, track.center().y()), diameter / 2, diameter / 2);
    if (hasFocus()) {
        QColor ring = theme.primary;
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), kHeight / 2.0 + 1.5, kHeight / 2.0 + 1.5);
    }
}
