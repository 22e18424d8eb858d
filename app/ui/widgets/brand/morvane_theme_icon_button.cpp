/*
 * Draws a sun or moon by hand over a tool button's own frame and cross-fades between the two. A
 * press does not touch the glyph: it asks the theme controller to toggle, and the controller's
 * changed signal then leads to sync, which swaps the glyph pair and starts the fade. Each step of
 * the fade asks for a repaint, and paintEvent reads the progress from the animation.
 */
#include "widgets/brand/morvane_theme_icon_button.h"

#include "backend_client/log.h"
#include "theme/app_theme_controller.h"
#include "theme/app_theme_scope.h"
#include "utils/log.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVariantAnimation>

#include <cmath>
#include <exception>
#include <numbers>

namespace {

// The glyphs are drawn in fixed 24-unit coordinates and are not scaled, so another value here
// would move them off centre instead of resizing them.
constexpr int kThemeIconSize = 24;
constexpr int kFadeMs = 180;

// Rounded sun: a disc and eight rays with round caps, in a 24-unit box.
void drawSun(QPainter &painter, const QColor &color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(12, 12), 4.6, 4.6);
    QPen ray(color, 2.0, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(ray);
    for (int index = 0; index < 8; ++index) {
        // Steps of 45 degrees. With its round caps a ray covers radius 6.4 to 10.8, clear of the
        // disc's 4.6 and inside the box.
        const qreal angle = index * std::numbers::pi / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(QPointF(12, 12) + direction * 7.4, QPointF(12, 12) + direction * 9.8);
    }
}

// Rounded moon: a disc with a smaller disc taken out of its upper right.
void drawMoon(QPainter &painter, const QColor &color)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 8.5, 8.5);
    QPainterPath bite;
    bite.addEllipse(QPointF(16.8, 7.6), 7.2, 7.2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(disc.subtracted(bite));
}

void drawGlyph(QPainter &painter, MorvaneThemeIconButton::Glyph glyph, const QColor &color)
{
    if (glyph == MorvaneThemeIconButton::Glyph::Sun)
        drawSun(painter, color);
    else
        drawMoon(painter, color);
}

// Nobody awaits a press; a store that refuses the choice is only logged, since
// the new theme is shown anyway.
QCoro::Task<> toggleFromPress(AppThemeController *controller)
{
    try {
        co_await controller->toggle();
    } catch (const std::exception &error) {
        qCWarning(lcPlatform).noquote() << "theme choice not saved:" << logText(error);
    }
}

} // namespace

MorvaneThemeIconButton::MorvaneThemeIconButton(std::optional<QColor> color, QWidget *parent)
    : QToolButton(parent)
    , m_controller(&AppThemeScope::of(this))
    , m_color(std::move(color))
    , m_fade(new QVariantAnimation(this))
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize({kThemeIconSize, kThemeIconSize});
    m_fade->setDuration(kFadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_controller, &AppThemeController::changed, this, [this] { sync(true); });
    // Captures the controller and not the button, so a toggle still under way does not depend on
    // the button being alive.
    connect(this, &QToolButton::clicked, m_controller, [controller = m_controller] { toggleFromPress(controller); });
    sync(false);
}

QSize MorvaneThemeIconButton::sizeHint() const
{
    return {40, 40};
}

void MorvaneThemeIconButton::sync(bool animate)
{
    const Glyph glyph = m_controller->isDark() ? Glyph::Sun : Glyph::Moon;
    // Both tooltips are shown as written, in Italian.
    setToolTip(m_controller->isDark() ? QStringLiteral("Tema chiaro") : QStringLiteral("Tema scuro"));
    setAccessibleName(toolTip());
    // The tooltip is set before this return because the first sync in a dark theme already finds
    // the default Sun glyph.
    if (glyph == m_glyph)
        return;
    m_previousGlyph = m_glyph;
    m_glyph = glyph;
    // Starting a running animation does nothing, so a change in mid-fade has to stop it first to
    // begin again from 0.
    m_fade->stop();
    if (animate && isVisible())
        m_fade->start();
    // Needed when no fade runs, as then no animation step asks for the repaint.
    update();
}

QColor MorvaneThemeIconButton::iconColor() const
{
    return m_color.value_or(palette().color(QPalette::WindowText));
}

void MorvaneThemeIconButton::paintEvent(QPaintEvent *)
{
    QStylePainter stylePainter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Without icon and text the style draws just the button's frame and its hover and pressed
    // states; the glyph goes on top.
    option.icon = QIcon();
    option.text.clear();
    stylePainter.drawComplexControl(QStyle::CC_ToolButton, option);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((width() - kThemeIconSize) / 2.0, (height() - kThemeIconSize) / 2.0);
    const QColor color = iconColor();
    // A stopped fade counts as finished. While it runs, a progress of 0.25 paints the old glyph at
    // 0.75 opacity and the new one at 0.25.
    const qreal progress = m_fade->state() == QAbstractAnimation::Running ? m_fade->currentValue().toReal() : 1.0;
    if (progress < 1.0) {
        painter.setOpacity(1.0 - progress);
        drawGlyph(painter, m_previousGlyph, color);
    }
    painter.setOpacity(progress);
    drawGlyph(painter, m_glyph, color);
}
