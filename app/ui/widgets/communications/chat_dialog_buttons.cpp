/*
 * Builds a right-aligned row of two buttons. They are created without a parent: Qt gives them one
 * when the row joins a layout that is installed on a widget.
 */
#include "widgets/communications/chat_dialog_buttons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

QPushButton *addChatDialogButtons(QDialog *dialog, QVBoxLayout *layout, const QString &literal,
                                  const QString &objectName)
{
    auto *buttons = new QHBoxLayout;
    // The stretch comes first and takes the spare width, which pushes both buttons to the right.
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Annulla"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *action = new QPushButton(literal);
    action->setObjectName(objectName);
    action->setProperty("morvaneRole", QStringLiteral("filled"));
    buttons->addWidget(action);
    layout->addLayout(buttons);
    return action;
}
