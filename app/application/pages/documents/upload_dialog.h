#pragma once

#include "models/documents/app_document.h"
#include "screen/form_dialog.h"
#include "services/documents/document_service.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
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
    Text *errorLabel() const { return m_errorLine; }
    // What stopped the file from being stored, as the dialog says it.
    const std::optional<QString> &error() const { return m_error; }

    // Shows `dialog` modal: true when the file was stored, false on "Annulla", nothing when
    // dismissed otherwise.
    static QCoro::Task<std::optional<bool>> ask(UploadDialog *dialog, QWidget *asker);

protected:
    explicit UploadDialog(QWidget *parent);

    void addUploadButtons(std::function<void()> onUpload);
    // `message`: a literal of ours when `ownMessage`, else a failure's text shown as it came.
    void showError(const std::optional<QString> &message, bool ownMessage);
    // Shows the dialog's state, `m_error` included.
    virtual void refresh() = 0;
    // Says `message` (none: nothing) and shows the dialog again.
    void setError(std::optional<QString> message);
    // A failed store says the failure's text, without a prefix.
    void showSaveFailure(const QString &prefix, const QString &text) override;
    // Stores `file` through `service` as a save; closes accepted once it is stored. Everything
    // entered stays on a failure, so "Carica" can be pressed again.
    QCoro::Task<> upload(std::shared_ptr<DocumentService> service, QString companyId, PendingDocumentFile file,
                         QString title, QString category, QString description, DocumentService::UploadOptions options);

    std::optional<QString> m_error;

private:
    Text *m_errorLine = nullptr;
};
