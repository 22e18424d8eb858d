#pragma once

#include <QString>

class QDialog;
class QPushButton;
class QWidget;

// The buttons under a form dialog, as every one shows them: "Annulla" in the theme's primary colour
// on no background, which rejects the dialog, and the filled save button, the dialog's default;
// named "cancel" and "save". The dialog lays them out with what it shows beside them.
struct DialogButtons
{
    QPushButton *cancel = nullptr;
    QPushButton *save = nullptr;

    // The theme is the one at `place`; `saveIcon` empty: the label alone.
    static DialogButtons make(QDialog *dialog, const QWidget *place,
                              const QString &saveLiteral = QStringLiteral("Salva"), const QString &saveIcon = {});
};

// A dialog's button of one of the theme's kinds (`role`: "primary", "outlined", "text"), showing
// `text` as given, 40 high, never the default on Return.
QPushButton *dialogButton(const QString &text, const QString &objectName, const QString &role, QWidget *parent);
