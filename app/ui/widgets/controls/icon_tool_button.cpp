#include "widgets/controls/icon_tool_button.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/controls/svg_icon.h"

#include <QIcon>
#include <QToolButton>

QToolButton *iconToolButton(const QString &icon, const QString &tooltip, const QColor &colour, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(QIcon(iconPixmap(icon, colour, 22)));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(translateUiLiteral(tooltip));
    button->setAccessibleName(translateUiLiteral(tooltip));
    button->setAutoRaise(true);
    return button;
}
