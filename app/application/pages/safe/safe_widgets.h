#pragma once

#include <QString>

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The safe page's building blocks: plain Italian texts (never translated) and its buttons.
namespace safe_widgets {

enum class Kind
{
    Body,
    Large,
    Title,
    Heading
};

QLabel *label(const QString &text, Kind kind = Kind::Body, QWidget *parent = nullptr);
// Selectable text, for codes and fingerprints the user compares or writes down.
QLabel *selectable(const QString &text, QWidget *parent = nullptr);
QPushButton *filled(const QString &text, const QString &icon = {}, QWidget *parent = nullptr);
QPushButton *outlined(const QString &text, const QString &icon = {}, QWidget *parent = nullptr);
// A tappable card: an icon, a title, an optional subtitle and a chevron.
QPushButton *card(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);
// Removes every item of `layout`; its widgets are deleted once control is back in the event loop.
void clear(QLayout *layout);
// The icon name a button keeps, so its icon follows the theme.
inline constexpr const char *kIconProperty = "safeIcon";
// Draws every button's icon under `root` again in the colours of its palette.
void recolourIcons(QWidget *root);
// A column without margins on `widget`.
QVBoxLayout *column(QWidget *widget, int spacing = 12);

} // namespace safe_widgets
