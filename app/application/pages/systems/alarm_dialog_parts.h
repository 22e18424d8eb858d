#pragma once

#include <QString>

class QDialog;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces the area and zone dialogs share: labelled fields and the "Annulla" / "Salva" row.
namespace alarm_dialog_parts {

void addLabel(QVBoxLayout *column, const QString &literal, QWidget *parent);
QLineEdit *addLineField(QVBoxLayout *column, const QString &objectName, const QString &literal,
                        const QString &hintLiteral, QWidget *parent);
// Adds the row to `outer`; "Annulla" rejects the dialog, "Salva" is left to the caller.
void addButtons(QVBoxLayout *outer, QDialog *dialog, QPushButton *&cancel, QPushButton *&save);

} // namespace alarm_dialog_parts
