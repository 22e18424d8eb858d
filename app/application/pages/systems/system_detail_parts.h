#pragma once

#include <QString>

#include <optional>

class QPushButton;
class QWidget;
class Text;

// What the system detail page and its tabs draw alike.
namespace system_detail_parts {

// A stored value the user may select and copy.
Text *selectableValue(const QString &value, QWidget *parent);
// Set and not blank.
bool isFilled(const std::optional<QString> &value);
// A labelled button with an icon in the button's ink.
QPushButton *actionButton(const QString &icon, const QString &literal, const QString &objectName, QWidget *parent);

} // namespace system_detail_parts
