#pragma once

#include <QString>

class QDialog;
class QPushButton;
class QVBoxLayout;

// The row that ends the messenger's small dialogs: "Annulla", which rejects `dialog`, and the
// filled action button showing `literal` and named `objectName`, both at the right, added as the
// last row of `layout`. The caller connects the action button.
QPushButton *addChatDialogButtons(QDialog *dialog, QVBoxLayout *layout, const QString &literal,
                                  const QString &objectName);
