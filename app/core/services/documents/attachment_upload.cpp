#include "services/documents/attachment_upload.h"

#include "utils/uuid_v4.h"

AttachmentUpload::AttachmentUpload(const QString &companyId, PendingDocumentFile file)
    : m_state(std::make_shared<State>())
{
    m_state->companyId = companyId;
    m_state->plannedId = newUuidV4();
    m_state->plannedPath =
        companyId + u'/' + m_state->plannedId + u'/' + DocumentService::sanitizeFileName(file.fileName);
    m_state->file = std::move(file);
}

QCoro::Task<> AttachmentUpload::store(std::shared_ptr<DocumentService> documents, QString title, QString category,
                                      QString description, DocumentService::UploadOptions options) const
{
    return storeInto(m_state, std::move(documents), std::move(title), std::move(category), std::move(description),
                     std::move(options));
}

QCoro::Task<> AttachmentUpload::link(std::function<QCoro::Task<>(QString)> link) const
{
    return linkInto(m_state, std::move(link));
}

QCoro::Task<> AttachmentUpload::storeInto(std::shared_ptr<State> state, std::shared_ptr<DocumentService> documents,
                                          QString title, QString category, QString description,
                                          DocumentService::UploadOptions options)
{
    if (state->storedId)
        co_return;
    options.documentId = state->plannedId;
    options.storagePath = state->plannedPath;
    auto storing =
        documents->uploadDocument(state->companyId, state->file, std::move(title), std::move(category), std::move(description),
                                  std::move(options));
    const AppDocument stored = co_await std::move(storing);
    state->storedId = stored.id();
}

QCoro::Task<> AttachmentUpload::linkInto(std::shared_ptr<State> state, std::function<QCoro::Task<>(QString)> link)
{
    if (state->linked || !state->storedId)
        co_return;
    auto linking = link(*state->storedId);
    co_await std::move(linking);
    state->linked = true;
}
