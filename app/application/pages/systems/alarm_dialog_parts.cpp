#include "pages/systems/alarm_dialog_parts.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/text/text.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace alarm_dialog_parts {

void addLabel(QVBoxLayout *column, const QString &literal, QWidget *parent)
{
    auto *label = new Text(literal, parent);
    label->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(label);
}

QLineEdit *addLineField(QVBoxLayout *column, const QString &objectName, const QString &literal,
                        const QString &hintLiteral, QWidget *parent)
{
    addLabel(column, literal, parent);
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setAccessibleName(translateUiLiteral(literal));
    if (!hintLiteral.isEmpty())
        edit->setPlaceholderText(translateUiLiteral(hintLiteral));
    column->addWidget(edit);
    return edit;
}

} // namespace alarm_dialog_parts
