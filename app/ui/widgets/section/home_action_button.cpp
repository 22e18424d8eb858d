/*
 * Draws a house icon in code and sends the nearest navigator home on a click. The constructor sets
 * icon and tooltip once; afterwards changeEvent renews whichever of them a language, palette or
 * style change has made stale.
 */
#include "widgets/section/home_action_button.h"

#include "l10n/translate_ui_literal.h"
#include "screen/navigator.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// An outlined house drawn in the text colour, so it follows the theme.
QPixmap homeOutline(const QColor &color, qreal ratio)
{
    constexpr int kSide = 24;
    // Holds 24 * ratio pixels a side, 48 at ratio 2; the device pixel ratio maps them back to 24
    // units, so the same coordinates serve both sizes.
    QPixmap pixmap(QSize(kSide, kSide) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.0);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    QPainterPath roof;
    roof.moveTo(3, 11);
    roof.lineTo(12, 3.5);
    roof.lineTo(21, 11);
    painter.drawPath(roof);
    QPainterPath body;
    // The walls start just under the roof line, which passes x = 5.5 at about y = 8.9, so the path
    // can stay open at the top.
    body.moveTo(5.5, 9.5);
    body.lineTo(5.5, 20.5);
    body.lineTo(10, 20.5);
    body.lineTo(10, 14.5);
    body.lineTo(14, 14.5);
    body.lineTo(14, 20.5);
    body.lineTo(18.5, 20.5);
    body.lineTo(18.5, 9.5);
    painter.drawPath(body);
    return pixmap;
}

} // namespace

HomeActionButton::HomeActionButton(QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("HomeActionButton"));
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    updateIcon();
    retranslate();
    connect(this, &QToolButton::clicked, this, [this] {
        // Looked up on each click; where no navigator is found, the click does nothing.
        if (Navigator *navigator = Navigator::of(this))
            navigator->goHome();
    });
}

void HomeActionButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateIcon();
    QToolButton::changeEvent(event);
}

void HomeActionButton::retranslate()
{
    setToolTip(translateUiLiteral(QStringLiteral("Home")));
}

void HomeActionButton::updateIcon()
{
    QIcon icon;
    // One pixmap per ratio lets QIcon pick a sharp one on normal and on high density screens.
    for (const qreal ratio : {1.0, 2.0})
        icon.addPixmap(homeOutline(palette().color(QPalette::ButtonText), ratio));
    setIcon(icon);
}
