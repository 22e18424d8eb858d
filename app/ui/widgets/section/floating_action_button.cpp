/*
 * Creates a themed button that floats over a page body and puts it in the corner on request.
 * Colours and label are taken once, at creation, and nothing here follows a resize, so the button
 * has to be placed again whenever the body changes size.
 */
#include "widgets/section/floating_action_button.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/svg_icon.h"

#include <QIcon>
#include <QPushButton>

QPushButton *floatingActionButton(const QString &icon, const QString &literal, QWidget *body)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(body));
    auto *button = new QPushButton(QIcon(iconPixmap(icon, theme.onPrimary, 20)), translateUiLiteral(literal), body);
    button->setIconSize(QSize(20, 20));
    button->setMinimumHeight(52);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                         " border-radius: 16px; padding: 0 20px; font-weight: 600; }")
                              .arg(theme.primary.name(), theme.onPrimary.name()));
    button->hide();
    return button;
}

void placeFloatingActionButton(QPushButton *button, const QWidget *body, int margin)
{
    // Sized first, since the position depends on the button's own size: a body 1000 wide, a button
    // 180 wide and a margin of 24 give x = 796.
    button->adjustSize();
    button->move(body->width() - button->width() - margin, body->height() - button->height() - margin);
    button->raise();
}
