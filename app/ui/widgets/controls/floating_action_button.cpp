#include "widgets/controls/floating_action_button.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/svg_icon.h"

FloatingActionButton::FloatingActionButton(const QString &icon, const QString &literal, QWidget *over)
    : QPushButton(over)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(over));
    setIcon(QIcon(iconPixmap(icon, theme.onPrimary, 20)));
    setText(translateUiLiteral(literal));
    setIconSize(QSize(20, 20));
    setMinimumHeight(52);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                                 " padding: 0 20px; font-weight: 600; }")
                      .arg(theme.primary.name(), theme.onPrimary.name()));
    hide();
}

void FloatingActionButton::place(bool shown)
{
    setVisible(shown);
    QWidget *over = parentWidget();
    if (!over)
        return;
    adjustSize();
    move(over->width() - width() - 24, over->height() - height() - 24);
    raise();
}
