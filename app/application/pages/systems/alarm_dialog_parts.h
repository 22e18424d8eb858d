#pragma once

#include <QString>

class QLineEdit;
class QVBoxLayout;
class QWidget;

// Pieces the area and zone dialogs share: labelled fields.
namespace alarm_dialog_parts {

void addLabel(QVBoxLayout *column, const QString &literal, QWidget *parent);
QLineEdit *addLineField(QVBoxLayout *column, const QString &objectName, const QString &literal,
                        const QString &hintLiteral, QWidget *parent);

} // namespace alarm_dialog_parts
