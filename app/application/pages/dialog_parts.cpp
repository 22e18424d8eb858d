#include "pages/dialog_parts.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"

#include <QBoxLayout>
#include <QFrame>
#include <QIcon>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace dialog_parts {

QFrame *themedCard(const QString &objectName, const MorvaneThemeData &theme, QWidget *parent, QFrame *frame)
{
    if (!frame)
        frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                             .arg(objectName, theme.card.name(), theme.divider.name()));
    return frame;
}

QPushButton *textIconButton(const QString &objectName, const QString &icon, const QString &literal,
                            const MorvaneThemeData &theme, QWidget *parent)
{
    auto *button = new QPushButton(QIcon(iconPixmap(icon, theme.primary, 18)), translateUiLiteral(literal), parent);
    button->setObjectName(objectName);
    button->setIconSize(QSize(18, 18));
    return button;
}

QPushButton *dialogButton(const QString &literal, QWidget *parent)
{
    auto *button = new QPushButton(translateUiLiteral(literal), parent);
    button->setObjectName(literal);
    return button;
}

Text *fieldLabel(const QString &literal, QWidget *parent)
{
    auto *label = new Text(literal, parent);
    label->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    return label;
}

Text *translatedFieldLabel(const QString &literal, QWidget *parent)
{
    auto *label = new Text(QString(), parent);
    label->setPlainText(translateUiLiteral(literal));
    label->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    return label;
}

Text *wrappedText(const QString &literal, const TextStyle &style)
{
    auto *text = new Text(literal, style);
    text->setWordWrap(true);
    return text;
}

Text *addWrappedPlain(QBoxLayout *column, const QString &value, QWidget *parent)
{
    Text *text = Text::plain(value, parent);
    text->setWordWrap(true);
    column->addWidget(text);
    return text;
}

bool isBlank(const QLineEdit *field)
{
    return field->text().trimmed().isEmpty();
}

QPlainTextEdit *linesField(const QString &objectName, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(objectName);
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(line * 2 + 16);
    edit->setMaximumHeight(line * 4 + 16);
    return edit;
}

} // namespace dialog_parts
