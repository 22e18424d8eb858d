#include "pages/systems/alarm_dialog_parts.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/text/text.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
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

void addButtons(QVBoxLayout *outer, QDialog *dialog, QPushButton *&cancel, QPushButton *&save)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(dialog));
    cancel = new QPushButton(translateUiLiteral(QStringLiteral("Annulla")), dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setMinimumHeight(40);
    cancel->setStyleSheet(
        QStringLiteral("QPushButton#cancel { background: transparent; border: none; color: %1; padding: 0 16px;"
                       " font-weight: 600; } QPushButton#cancel:disabled { color: %2; }")
            .arg(theme.primary.name(), theme.hintText.name()));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    save = new QPushButton(translateUiLiteral(QStringLiteral("Salva")), dialog);
    save->setObjectName(QStringLiteral("save"));
    save->setMinimumHeight(40);
    save->setStyleSheet(
        QStringLiteral("QPushButton#save { background: %1; color: %2; border: none; border-radius: 20px;"
                       " padding: 0 18px; font-weight: 600; } QPushButton#save:disabled { background: %3;"
                       " color: %4; }")
            .arg(theme.primary.name(), theme.onPrimary.name(), theme.divider.name(), theme.onSurface.name()));
    save->setDefault(true);
    buttons->addWidget(save);
    outer->addLayout(buttons);
}

} // namespace alarm_dialog_parts
