#pragma once

#include "screen/form_dialog.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QPushButton;
class Text;

// A dialog that stores one file: a line above the buttons for what stopped it, "Annulla" (which
// closes with kCancelled) and "Carica" with a cloud icon and a progress beside it while storing.
class UploadDialog : public FormDialog
{
    Q_OBJECT

public:
    // done() code of "Annulla", apart from a dismissal.
    static constexpr int kCancelled = 2;

    QPushButton *uploadButton() const { return saveButton(); }
    Text *errorLabel() const { return m_error; }

    // Shows `dialog` modal: true when the file was stored, false on "Annulla", nothing when
    // dismissed otherwise.
    static QCoro::Task<std::optional<bool>> ask(UploadDialog *dialog, QWidget *asker);

protected:
    explicit UploadDialog(QWidget *parent);

    void addUploadButtons(std::function<void()> onUpload);
    // `message`: a literal of ours when `ownMessage`, else a failure's text shown as it came.
    void showError(const std::optional<QString> &message, bool ownMessage);

private:
    Text *m_error = nullptr;
};
