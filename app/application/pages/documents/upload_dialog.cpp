#include "pages/documents/upload_dialog.h"

#include "widgets/text/text.h"

#include <QPushButton>

UploadDialog::UploadDialog(QWidget *parent)
    : FormDialog(parent)
{
}

QCoro::Task<std::optional<bool>> UploadDialog::ask(UploadDialog *dialog, QWidget *asker)
{
    auto showing = showModal(dialog, asker);
    const int result = co_await std::move(showing);
    if (result == QDialog::Accepted)
        co_return true;
    if (result == kCancelled)
        co_return false;
    co_return std::nullopt;
}

void UploadDialog::addUploadButtons(std::function<void()> onUpload)
{
    m_errorLine = addErrorLine(QStringLiteral("uploadError"));
    addButtons(QStringLiteral("Carica"), QStringLiteral("cloud_upload"), std::move(onUpload));
    saveButton()->setObjectName(QStringLiteral("upload"));
    // "Annulla" answers apart from a dismissal.
    disconnect(cancelButton(), &QPushButton::clicked, nullptr, nullptr);
    connect(cancelButton(), &QPushButton::clicked, this, [this] { done(kCancelled); });
    showProgressBesideSaveButton();
}

void UploadDialog::showError(const std::optional<QString> &message, bool ownMessage)
{
    if (message) {
        if (ownMessage)
            m_errorLine->setText(*message);
        else
            m_errorLine->setPlainText(*message);
    }
    m_errorLine->setVisible(message.has_value());
}

void UploadDialog::setError(std::optional<QString> message)
{
    m_error = std::move(message);
    refresh();
}

void UploadDialog::showSaveFailure(const QString &, const QString &text)
{
    setError(text);
}

QCoro::Task<> UploadDialog::upload(std::shared_ptr<DocumentService> service, QString companyId,
                                   PendingDocumentFile file, QString title, QString category, QString description,
                                   DocumentService::UploadOptions options)
{
    auto saving = runSave<AppDocument>(
        [service, companyId, file, title, category, description, options] {
            return service->uploadDocument(companyId, file, title, category, description, options);
        },
        QString());
    if (co_await std::move(saving))
        accept();
}
