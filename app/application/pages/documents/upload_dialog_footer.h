#pragma once

#include <QString>

#include <functional>
#include <optional>

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;
class Text;

// The bottom of a dialog that stores a file: the error text in the error colour, "Annulla"
// (closing with `cancelledCode`) and the filled "Carica" with a cloud icon and its progress.
struct UploadDialogFooter
{
    Text *error = nullptr;
    QPushButton *cancel = nullptr;
    QWidget *progress = nullptr;
    QPushButton *upload = nullptr;

    static UploadDialogFooter add(QDialog *dialog, QBoxLayout *outer, int cancelledCode, std::function<void()> onUpload);

    // `message`: a literal of ours when `ownMessage`, else a failure's text shown as it came.
    void show(const std::optional<QString> &message, bool ownMessage, bool saving, bool uploadEnabled) const;
};
