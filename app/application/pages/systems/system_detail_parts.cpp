/*
 * Stateless helpers that return configured widgets or test a value, leaving the caller to place
 * the result in a layout.
 */
#include "pages/systems/system_detail_parts.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"

#include <QIcon>
#include <QPalette>
#include <QPushButton>

namespace system_detail_parts {

Text *selectableValue(const QString &value, QWidget *parent)
{
    Text *text = Text::plain(value, parent);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return text;
}

bool isFilled(const std::optional<QString> &value)
{
    // An unset value stops at the first test and is not dereferenced; "  " trims to nothing and
    // counts as not filled.
    return value && !value->trimmed().isEmpty();
}

QPushButton *actionButton(const QString &icon, const QString &literal, const QString &objectName, QWidget *parent)
{
    // The ink is taken from the parent's palette once, while the button is built.
    auto *button = new QPushButton(QIcon(iconPixmap(icon, parent->palette().color(QPalette::ButtonText), 18)),
                                   translateUiLiteral(literal), parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(38);
    return button;
}

} // namespace system_detail_parts
