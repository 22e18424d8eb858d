#pragma once

#include "models/documents/app_document.h"
#include "services/documents/document_service.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// A picked file on its way to becoming a company document linked to a record. Its document id
// and cloud path are fixed when it is made, so a try after a failure finds what an earlier try
// stored instead of storing the file twice, and a stored file is only linked. Copies share one
// progress: a save that runs on after its form went touches nothing of the form's.
class AttachmentUpload
{
public:
    AttachmentUpload(const QString &companyId, PendingDocumentFile file);

    const PendingDocumentFile &file() const { return m_state->file; }
    // The stored document's id; none until a try stored the file.
    const std::optional<QString> &storedId() const { return m_state->storedId; }
    bool isLinked() const { return m_state->linked; }

    // Stores the file unless an earlier try did; `options` get the planned id and path.
    QCoro::Task<> store(std::shared_ptr<DocumentService> documents, QString title, QString category,
                        QString description, DocumentService::UploadOptions options) const;
    // Links the stored document through `link` (given its id) unless an earlier try did.
    QCoro::Task<> link(std::function<QCoro::Task<>(QString)> link) const;

private:
    struct State
    {
        PendingDocumentFile file;
        QString companyId;
        QString plannedId;
        QString plannedPath;
        std::optional<QString> storedId;
        bool linked = false;
    };

    static QCoro::Task<> storeInto(std::shared_ptr<State> state, std::shared_ptr<DocumentService> documents,
                                   QString title, QString category, QString description,
                                   DocumentService::UploadOptions options);
    static QCoro::Task<> linkInto(std::shared_ptr<State> state, std::function<QCoro::Task<>(QString)> link);

    std::shared_ptr<State> m_state;
};
