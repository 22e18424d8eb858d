#pragma once

#include <QString>

class QBoxLayout;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class Text;
struct MorvaneThemeData;
struct TextStyle;

// Pieces that several pages and dialogs had each built the same way: one copy, since file-local
// names must stay unique across the pages (they compile together in batches).
namespace dialog_parts {

// A panel in the theme's card colours with a divider-coloured border, named `objectName`;
// `frame` is styled in place when given.
QFrame *themedCard(const QString &objectName, const MorvaneThemeData &theme, QWidget *parent, QFrame *frame = nullptr);
// A push button with a primary-coloured icon before its translated `literal`.
QPushButton *textIconButton(const QString &objectName, const QString &icon, const QString &literal,
                            const MorvaneThemeData &theme, QWidget *parent);
// A button showing `literal` translated, named after the literal.
QPushButton *dialogButton(const QString &literal, QWidget *parent);
// A field caption that follows the language.
Text *fieldLabel(const QString &literal, QWidget *parent);
// A field caption translated once, when made.
Text *translatedFieldLabel(const QString &literal, QWidget *parent);
// A text that wraps at its width.
Text *wrappedText(const QString &literal, const TextStyle &style);
// A text shown as written (a stored value, or a literal the page keeps as it is) that wraps at its
// width, added at the end of `column`.
Text *addWrappedPlain(QBoxLayout *column, const QString &value, QWidget *parent);
// Whether the field holds nothing but spaces.
bool isBlank(const QLineEdit *field);
// A text field of a form for a few lines: two to four lines high.
QPlainTextEdit *linesField(const QString &objectName, QWidget *parent);

} // namespace dialog_parts
