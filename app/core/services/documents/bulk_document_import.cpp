#include "services/documents/bulk_document_import.h"

#include "platform/clock.h"
#include "platform/platform.h"
#include "services/documents/document_service.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

#include <coroutine>
#include <memory>

namespace {

// A wait on a Clock that may be awaited by name: the awaiting promise takes a copy, which shares
// the timer; the timer goes with the last copy, when the wait is over or the task dropped.
class ClockWait
{
public:
    ClockWait(Clock &clock, std::chrono::milliseconds delay)
        : m_clock(&clock), m_delay(delay), m_timer(std::make_shared<std::unique_ptr<Timer>>())
    {}
    bool await_ready() const noexcept { return m_delay.count() <= 0; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        *m_timer = m_clock->createTimer([waiter] { waiter.resume(); });
        (*m_timer)->start(m_delay);
    }
    void await_resume() const noexcept {}

private:
    Clock *m_clock;
    std::chrono::milliseconds m_delay;
    std::shared_ptr<std::unique_ptr<Timer>> m_timer;
};

} // namespace

namespace bulk_import {

ImportPlan planImport(const QList<ImportCandidate> &candidates)
{
    ImportPlan plan;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const ImportCandidate &candidate = candidates.at(i);
        if (!candidate.selected)
            continue;
        ++plan.selected;
        if (!candidate.customerId)
            ++plan.withoutCustomer;
        else if (candidate.duplicate)
            ++plan.duplicates;
        else if (!candidate.uploaded)
            plan.toStore.append(i);
    }
    return plan;
}

QString nothingToStoreMessage(const ImportPlan &plan)
{
    QStringList parts;
    if (plan.withoutCustomer > 0)
        parts.append(QString::number(plan.withoutCustomer) + QStringLiteral(" senza cliente"));
    if (plan.duplicates > 0)
        parts.append(QString::number(plan.duplicates) + QStringLiteral(" duplicati"));
    return QStringLiteral("Nessun documento caricabile: ") + parts.join(QStringLiteral(" • ")) + u'.';
}

QStringList summaryLines(const ImportPlan &plan)
{
    QStringList lines{QStringLiteral("Selezionati: ") + QString::number(plan.selected),
                      QStringLiteral("Pronti al caricamento: ") + QString::number(plan.toStore.size())};
    if (plan.withoutCustomer > 0)
        lines.append(QStringLiteral("Senza cliente: ") + QString::number(plan.withoutCustomer));
    if (plan.duplicates > 0)
        lines.append(QStringLiteral("Duplicati ignorati: ") + QString::number(plan.duplicates));
    return lines;
}

QString completedMessage(int stored, int errors, const ImportPlan &plan)
{
    QStringList parts{QString::number(stored) + QStringLiteral(" caricati")};
    if (errors > 0)
        parts.append(QString::number(errors) + QStringLiteral(" errori"));
    if (plan.withoutCustomer > 0)
        parts.append(QString::number(plan.withoutCustomer) + QStringLiteral(" senza cliente"));
    if (plan.duplicates > 0)
        parts.append(QString::number(plan.duplicates) + QStringLiteral(" duplicati"));
    return QStringLiteral("Importazione completata: ") + parts.join(QStringLiteral(" • ")) + u'.';
}

QString folderAddedMessage(int added, int unassigned)
{
    QString text = QStringLiteral("Aggiunti ") + QString::number(added) + QStringLiteral(" documenti");
    if (unassigned > 0)
        text += QStringLiteral(" • ") + QString::number(unassigned) + QStringLiteral(" da associare");
    return text + QStringLiteral(". Puoi aggiungere altre cartelle senza svuotare l’elenco.");
}

QString failureText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const AppException *>(&error))
        return own->message();
    return errorText(error);
}

QCoro::Task<AppDocument> uploadCandidateWithRetry(DocumentService &service, QString companyId,
                                                  ImportCandidate candidate)
{
    Clock &clock = Platform::clock();
    DocumentService::UploadOptions options;
    options.customerId = candidate.customerId;
    options.documentArea = QStringLiteral("customer");
    options.documentId = newUuidV4();
    options.storagePath = companyId + u'/' + newUuidV4() + u'/' + DocumentService::sanitizeFileName(candidate.file.fileName);
    const QString title = document_matching::runImportTitle(candidate.file.fileName);
    const QString description = QStringLiteral("Importazione massiva • ") + candidate.sourceLabel;
    QString lastError;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        options.deadline = clock.now().addMSecs(kTryLimit.count());
        std::optional<AppDocument> stored;
        try {
            auto storing = service.uploadDocument(companyId, candidate.file, title, candidate.category, description,
                                                  options);
            stored = co_await std::move(storing);
        } catch (const std::exception &error) {
            lastError = failureText(error);
        }
        if (stored)
            co_return *stored;
        if (attempt < kTries) {
            ClockWait waiting(clock, std::chrono::milliseconds(2000 * attempt));
            co_await waiting;
        }
    }
    throw AppException(QStringLiteral("Upload fallito dopo ") + QString::number(kTries) + QStringLiteral(" tentativi: ")
                       + lastError);
}

} // namespace bulk_import
