#include "services/contracts/contract_check_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/deadline_http_client.h"
#include "backend_client/functions_client.h"
#include "backend_client/read_paged.h"
#include "backend_client/storage_bucket.h"
#include "backend_client/storage_client.h"
#include "models/audit/audit_event_type.h"
#include "models/common/model_fields.h"
#include "services/company/audit_service.h"
#include "services/configuration/backend_configuration_service.h"
#include "services/documents/native_document_service.h"
#include "utils/app_exception.h"
#include "utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QVariantList>

#include <exception>

const QString ContractCheckService::kBucket = QStringLiteral("quillane-documents");

namespace {

const QString kChecksTable = QStringLiteral("contract_checks");
const QString kDocuments = QStringLiteral("documents");
const QString kCheckEntity = audit_entity_type::contractCheck;
constexpr int kChecksPageSize = 1000;

const QString kCheckReportTitle = QStringLiteral("Controllo tecnico contrattuale");
const QString kCategory = QStringLiteral("controllo_tecnico");
const QString kDescription = QStringLiteral("Rapporto di controllo tecnico firmato dal cliente.");

// An update or delete that touched no row: gone, or not the caller's to change.
const QString kCheckNotChanged = QStringLiteral("Controllo tecnico non trovato o non modificabile.");
const QString kCheckNotSignedIn = QStringLiteral("Utente non autenticato.");

QJsonValue cleaned(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

QJsonArray itemsJson(const QList<ContractCheckItem> &items)
{
    QJsonArray list;
    for (const ContractCheckItem &item : items)
        list.append(item.toMap());
    return list;
}

QJsonValue dueOrNull(const std::optional<QDateTime> &due)
{
    return due ? QJsonValue(ContractCheckService::date(*due)) : QJsonValue(QJsonValue::Null);
}

} // namespace

ContractCheckService::ContractCheckService(BackendClient &client, AuditService &audit) : m_client(client), m_audit(audit)
{
}

QString ContractCheckService::date(const QDateTime &time)
{
    return time.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString ContractCheckService::storagePath(const QString &companyId, const QString &customerId, const QString &checkId,
                                          const QString &fileName)
{
    return companyId + QStringLiteral("/customers/") + customerId + QStringLiteral("/contract_checks/") + checkId + u'/'
           + fileName;
}

QCoro::Task<QList<ContractCheck>> ContractCheckService::getChecks(QString companyId, QString customerId)
{
    PostgrestBuilder page = m_client.from(kChecksTable)
                                .select(QStringLiteral("*, systems(name)"))
                                .eq(QStringLiteral("company_id"), companyId)
                                .eq(QStringLiteral("customer_id"), customerId)
                                .order(QStringLiteral("performed_at"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), kChecksPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    QList<ContractCheck> checks;
    checks.reserve(rows.size());
    for (const QJsonObject &row : rows)
        checks.append(ContractCheck::fromMap(row));
    co_return checks;
}

QCoro::Task<QString> ContractCheckService::createDraft(QString companyId, Customer customer, std::optional<QString> systemId,
                                                       QDateTime performedAt, std::optional<QDateTime> nextCheckDue,
                                                       QList<ContractCheckItem> items, QString workPerformed,
                                                       QString anomalies, QString recommendations, QString notes,
                                                       QString technicianName)
{
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        throw AppException(kCheckNotSignedIn);
    const QJsonObject row{
        {QStringLiteral("company_id"), companyId},
        {QStringLiteral("customer_id"), customer.id()},
        {QStringLiteral("system_id"), model_fields::textOrNull(systemId)},
        {QStringLiteral("technician_user_id"), user->id},
        {QStringLiteral("status"), QStringLiteral("draft")},
        {QStringLiteral("performed_at"), model_fields::utcText(performedAt)},
        {QStringLiteral("contract_type_snapshot"), cleaned(customer.assistanceContractType().value_or(QString()))},
        {QStringLiteral("check_items"), itemsJson(items)},
        {QStringLiteral("work_performed"), cleaned(workPerformed)},
        {QStringLiteral("anomalies"), cleaned(anomalies)},
        {QStringLiteral("recommendations"), cleaned(recommendations)},
        {QStringLiteral("notes"), cleaned(notes)},
        {QStringLiteral("next_check_due"), dueOrNull(nextCheckDue)},
        {QStringLiteral("customer_name_snapshot"), customer.displayName()},
        {QStringLiteral("technician_name_snapshot"), technicianName.trimmed()},
        {QStringLiteral("created_by"), user->id},
    };
    auto inserting = m_client.from(kChecksTable).insert(row).select(QStringLiteral("id")).single();
    const QJsonObject inserted = co_await std::move(inserting);
    const QString id = inserted.value(QStringLiteral("id")).toString();
    auto logging = m_audit.log(companyId, kCheckEntity, QString(audit_event_type::contractCheckCreate), id);
    co_await std::move(logging);
    co_return id;
}

QCoro::Task<> ContractCheckService::updateCheck(QString checkId, QString companyId, std::optional<QString> systemId,
                                                QDateTime performedAt, std::optional<QDateTime> nextCheckDue,
                                                QList<ContractCheckItem> items, QString workPerformed, QString anomalies,
                                                QString recommendations, QString notes, QString technicianName,
                                                QString signedByName, QString signatureBase64)
{
    QJsonObject change{
        {QStringLiteral("system_id"), model_fields::textOrNull(systemId)},
        {QStringLiteral("performed_at"), model_fields::utcText(performedAt)},
        {QStringLiteral("check_items"), itemsJson(items)},
        {QStringLiteral("work_performed"), cleaned(workPerformed)},
        {QStringLiteral("anomalies"), cleaned(anomalies)},
        {QStringLiteral("recommendations"), cleaned(recommendations)},
        {QStringLiteral("notes"), cleaned(notes)},
        {QStringLiteral("next_check_due"), dueOrNull(nextCheckDue)},
        {QStringLiteral("technician_name_snapshot"), technicianName.trimmed()},
        {QStringLiteral("signed_by_name"), signedByName.trimmed()},
    };
    // An empty value never erases a stored signature.
    if (!signatureBase64.isEmpty())
        change.insert(QStringLiteral("signature_base64"), signatureBase64);
    auto updating = m_client.from(kChecksTable)
                        .update(change)
                        .eq(QStringLiteral("company_id"), companyId)
                        .eq(QStringLiteral("id"), checkId)
                        .select(QStringLiteral("id"))
                        .maybeSingle();
    const std::optional<QJsonObject> row = co_await std::move(updating);
    if (!row)
        throw AppException(kCheckNotChanged);
    auto logging = m_audit.log(companyId, kCheckEntity, QString(audit_event_type::contractCheckUpdate), checkId);
    co_await std::move(logging);
}

QCoro::Task<> ContractCheckService::completeAndArchive(QString checkId, QString companyId, QString customerId,
                                                       QString fileName, QByteArray pdfBytes, QString signatureBase64,
                                                       QString signedByName)
{
    const QDateTime now = m_client.now().toUTC();
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        throw AppException(kCheckNotSignedIn);
    const QString userId = user->id;
    BackendConfigurationService configurations;
    auto loading = configurations.load();
    const BackendConfiguration configuration = co_await std::move(loading);
    QString documentId;
    if (configuration.mode() == BackendMode::onPremise) {
        auto archiving = archiveNative(checkId, companyId, customerId, fileName, pdfBytes, signatureBase64, signedByName);
        documentId = co_await std::move(archiving);
    } else {
        auto archiving =
            archiveCloud(checkId, companyId, customerId, fileName, pdfBytes, signatureBase64, signedByName, userId, now);
        documentId = co_await std::move(archiving);
    }
    const QJsonObject metadata{{QStringLiteral("document_id"), documentId},
                               {QStringLiteral("signed_by_name"), signedByName.trimmed()}};
    auto logging = m_audit.log(companyId, kCheckEntity, QString(audit_event_type::contractCheckComplete), checkId,
                               std::nullopt, metadata);
    co_await std::move(logging);
}

QCoro::Task<QString> ContractCheckService::archiveNative(QString checkId, QString companyId, QString customerId,
                                                         QString fileName, QByteArray pdfBytes, QString signatureBase64,
                                                         QString signedByName)
{
    OrderedJsonObject metadata;
    metadata.add(QStringLiteral("company_id"), companyId)
        .add(QStringLiteral("customer_id"), customerId)
        .add(QStringLiteral("title"), kCheckReportTitle)
        .add(QStringLiteral("category"), kCategory)
        .add(QStringLiteral("description"), kDescription)
        .add(QStringLiteral("document_date"), date(m_client.now()))
        .add(QStringLiteral("file_name"), fileName)
        .add(QStringLiteral("mime_type"), QStringLiteral("application/pdf"))
        .add(QStringLiteral("source_type"), QStringLiteral("generated"))
        .add(QStringLiteral("document_area"), QStringLiteral("customer"));
    NativeDocumentService native(m_client, std::make_unique<DeadlineHttpClient>());
    auto sending = native.upload(pdfBytes, metadata);
    const QJsonObject stored = co_await std::move(sending);
    const QString documentId = stored.value(QStringLiteral("id")).toString();
    const QJsonObject params{{QStringLiteral("p_check_id"), checkId},
                             {QStringLiteral("p_document_id"), documentId},
                             {QStringLiteral("p_signed_by"), signedByName.trimmed()},
                             {QStringLiteral("p_signature"), signatureBase64}};
    auto linking = m_client.rpc(QStringLiteral("native_contract_check_archive"), params).execute();
    co_await std::move(linking);
    co_return documentId;
}

QCoro::Task<QString> ContractCheckService::archiveCloud(QString checkId, QString companyId, QString customerId,
                                                        QString fileName, QByteArray pdfBytes, QString signatureBase64,
                                                        QString signedByName, QString userId, QDateTime now)
{
    const QString path = storagePath(companyId, customerId, checkId, fileName);
    FileOptions options;
    options.contentType = QStringLiteral("application/pdf");
    options.upsert = true;
    options.cacheControl = QStringLiteral("3600");
    const StorageBucket bucket = m_client.storage().from(kBucket);
    auto uploading = bucket.upload(path, pdfBytes, options);
    co_await std::move(uploading);

    auto finding = m_client.from(kDocuments)
                       .select(QStringLiteral("id"))
                       .eq(QStringLiteral("company_id"), companyId)
                       .eq(QStringLiteral("contract_check_id"), checkId)
                       .limit(1)
                       .rows();
    const QList<QJsonObject> found = co_await std::move(finding);
    QJsonObject columns{
        {QStringLiteral("title"), kCheckReportTitle},
        {QStringLiteral("category"), kCategory},
        {QStringLiteral("description"), kDescription},
        {QStringLiteral("document_date"), date(now)},
        {QStringLiteral("file_name"), fileName},
        {QStringLiteral("storage_path"), path},
        {QStringLiteral("mime_type"), QStringLiteral("application/pdf")},
        {QStringLiteral("file_size"), pdfBytes.size()},
        {QStringLiteral("source_type"), QStringLiteral("generated")},
        {QStringLiteral("document_area"), QStringLiteral("customer")},
    };
    QString documentId;
    if (!found.isEmpty()) {
        documentId = found.first().value(QStringLiteral("id")).toString();
        auto updating = m_client.from(kDocuments)
                            .update(columns)
                            .eq(QStringLiteral("company_id"), companyId)
                            .eq(QStringLiteral("id"), documentId)
                            .select(QStringLiteral("id"))
                            .maybeSingle();
        const std::optional<QJsonObject> row = co_await std::move(updating);
        if (!row)
            throw AppException(QStringLiteral("Documento del controllo non trovato o non modificabile."));
    } else {
        columns.insert(QStringLiteral("company_id"), companyId);
        columns.insert(QStringLiteral("customer_id"), customerId);
        columns.insert(QStringLiteral("contract_check_id"), checkId);
        columns.insert(QStringLiteral("created_by"), userId);
        auto inserting = m_client.from(kDocuments).insert(columns).select(QStringLiteral("id")).single();
        const QJsonObject row = co_await std::move(inserting);
        documentId = row.value(QStringLiteral("id")).toString();
    }

    const QJsonObject completion{
        {QStringLiteral("status"), QStringLiteral("completed")},
        {QStringLiteral("signed_by_name"), signedByName.trimmed()},
        {QStringLiteral("signature_base64"), signatureBase64},
        {QStringLiteral("completed_at"), model_fields::utcText(now)},
        {QStringLiteral("report_file_name"), fileName},
        {QStringLiteral("report_storage_path"), path},
    };
    auto completing = m_client.from(kChecksTable)
                          .update(completion)
                          .eq(QStringLiteral("company_id"), companyId)
                          .eq(QStringLiteral("id"), checkId)
                          .select(QStringLiteral("id"))
                          .maybeSingle();
    const std::optional<QJsonObject> completed = co_await std::move(completing);
    if (!completed)
        throw AppException(kCheckNotChanged);
    co_return documentId;
}

QCoro::Task<> ContractCheckService::deleteCheck(QString checkId, QString companyId, QString customerId)
{
    BackendConfigurationService configurations;
    auto loading = configurations.load();
    const BackendConfiguration configuration = co_await std::move(loading);
    int deleted = 0;
    if (configuration.mode() == BackendMode::onPremise) {
        auto deleting = deleteNative(checkId, companyId, customerId);
        deleted = co_await std::move(deleting);
    } else {
        auto deleting = deleteCloud(checkId, companyId, customerId);
        deleted = co_await std::move(deleting);
    }
    const QJsonObject metadata{{QStringLiteral("customer_id"), customerId},
                               {QStringLiteral("deleted_documents"), deleted}};
    auto logging = m_audit.log(companyId, kCheckEntity, QString(audit_event_type::contractCheckDelete), checkId,
                               std::nullopt, metadata);
    co_await std::move(logging);
}

QCoro::Task<int> ContractCheckService::deleteNative(QString checkId, QString companyId, QString customerId)
{
    const QJsonObject params{{QStringLiteral("p_check_id"), checkId},
                             {QStringLiteral("p_company_id"), companyId},
                             {QStringLiteral("p_customer_id"), customerId}};
    auto calling = m_client.rpc(QStringLiteral("native_contract_check_delete"), params).execute();
    const QJsonValue answer = co_await std::move(calling);
    if (!answer.isArray())
        throw FormatException(QStringLiteral("Risposta non valida dalla procedura di eliminazione del controllo."));
    const QJsonArray ids = answer.toArray();
    NativeDocumentService native(m_client, std::make_unique<DeadlineHttpClient>());
    for (const QJsonValue &id : ids) {
        const QString documentId = id.isString() ? id.toString() : QString::number(id.toDouble(), 'g', 17);
        auto removing = native.remove(documentId);
        co_await std::move(removing);
    }
    co_return int(ids.size());
}

QCoro::Task<> ContractCheckService::setReportsActive(QString companyId, QStringList documentIds, bool active)
{
    QVariantList ids;
    for (const QString &id : documentIds)
        ids.append(id);
    auto updating = m_client.from(kDocuments)
                        .update(QJsonObject{{QStringLiteral("active"), active}})
                        .eq(QStringLiteral("company_id"), companyId)
                        .in(QStringLiteral("id"), ids)
                        .select(QStringLiteral("id"))
                        .rows();
    const QList<QJsonObject> changed = co_await std::move(updating);
    if (changed.size() != documentIds.size())
        throw AppException(QStringLiteral("Impossibile aggiornare i documenti del controllo."));
}

QCoro::Task<int> ContractCheckService::deleteCloud(QString checkId, QString companyId, QString customerId)
{
    auto finding = m_client.from(kDocuments)
                       .select(QStringLiteral("id, storage_path, active"))
                       .eq(QStringLiteral("company_id"), companyId)
                       .eq(QStringLiteral("customer_id"), customerId)
                       .eq(QStringLiteral("contract_check_id"), checkId)
                       .rows();
    const QList<QJsonObject> found = co_await std::move(finding);
    QStringList paths;
    QStringList activeIds;
    for (const QJsonObject &row : found) {
        const QString path = row.value(QStringLiteral("storage_path")).toString().trimmed();
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
        if (row.value(QStringLiteral("active")).toBool())
            activeIds.append(row.value(QStringLiteral("id")).toString());
    }

    // No client deletes a document row: the rows are deactivated first, so none that is listed
    // names a removed file, and listed again when the removal fails.
    if (!activeIds.isEmpty()) {
        auto deactivating = setReportsActive(companyId, activeIds, false);
        co_await std::move(deactivating);
    }
    if (!paths.isEmpty()) {
        std::exception_ptr failure;
        try {
            const StorageBucket bucket = m_client.storage().from(kBucket);
            auto removing = bucket.remove(paths);
            const QList<QJsonObject> removed = co_await std::move(removing);
            // The store answers only what it removed: nothing, for a file still listed, means it stays.
            if (removed.isEmpty() && !activeIds.isEmpty())
                throw AppException(QStringLiteral("Impossibile eliminare il PDF del controllo."));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (!activeIds.isEmpty()) {
                try {
                    auto reactivating = setReportsActive(companyId, activeIds, true);
                    co_await std::move(reactivating);
                } catch (const std::exception &) {
                    // The removal's failure is the one the caller hears of.
                }
            }
            std::rethrow_exception(failure);
        }
    }

    auto deleting = m_client.from(kChecksTable)
                        .remove()
                        .eq(QStringLiteral("company_id"), companyId)
                        .eq(QStringLiteral("customer_id"), customerId)
                        .eq(QStringLiteral("id"), checkId)
                        .select(QStringLiteral("id"))
                        .maybeSingle();
    const std::optional<QJsonObject> row = co_await std::move(deleting);
    if (!row)
        throw AppException(kCheckNotChanged);
    co_return int(found.size());
}

QCoro::Task<> ContractCheckService::sendReport(QString checkId, QString fileName, QByteArray pdfBytes)
{
    const QJsonObject body{{QStringLiteral("contract_check_id"), checkId},
                           {QStringLiteral("file_name"), fileName},
                           {QStringLiteral("pdf_base64"), QString::fromLatin1(pdfBytes.toBase64())}};
    FunctionsClient functions = m_client.functions();
    auto invoking = functions.invoke(QStringLiteral("send-contract-check-report"), body);
    const FunctionResponse response = co_await std::move(invoking);
    if (response.status < 400)
        co_return;
    if (response.data.isObject()) {
        const QJsonValue error = response.data.toObject().value(QStringLiteral("error"));
        if (!error.isNull() && !error.isUndefined()) {
            QString text;
            if (error.isString())
                text = error.toString();
            else if (error.isDouble())
                text = QString::number(error.toDouble(), 'g', 17);
            else if (error.isBool())
                text = error.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            else
                text = QString::fromUtf8(QJsonDocument(error.isObject() ? QJsonDocument(error.toObject())
                                                                        : QJsonDocument(error.toArray()))
                                             .toJson(QJsonDocument::Compact));
            throw AppException(text);
        }
    }
    throw AppException(QStringLiteral("Invio controllo non riuscito (%1).").arg(response.status));
}
