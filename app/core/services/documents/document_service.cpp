/*
 * Stores, lists, fetches and removes a company's documents, and turns picked files, photos and
 * scanned pages into the PendingDocumentFile that an upload takes. An upload goes to one of three
 * storages: a non-cloud configuration sends file and values to the company server, hybrid mode
 * inserts a row and relays the bytes, and cloud mode puts an object in a bucket before its row.
 * The prefix of storage_path later tells deleteDocument where the file is. A new upload, a
 * download and a deletion each write an audit entry after the file work is done.
 */
#include "services/documents/document_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/deadline_http_client.h"
#include "backend_client/read_paged.h"
#include "backend_client/read_paged_each.h"
#include "backend_client/storage_bucket.h"
#include "backend_client/storage_client.h"
#include "models/common/model_fields.h"
#include "platform/clock.h"
#include "platform/file_selector.h"
#include "platform/image_picker.h"
#include "platform/platform.h"
#include "services/configuration/backend_configuration_service.h"
#include "services/documents/document_matching.h"
#include "services/documents/hybrid_document_service.h"
#include "services/documents/native_document_service.h"
#include "utils/app_exception.h"
#include "utils/ordered_json.h"
#include "utils/run_on_thread.h"
#include "utils/uuid_v4.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <limits>

// Uploads, downloads and deletions of cloud files all open this one bucket; another name here
// would leave the objects already stored out of reach.
const QString DocumentService::kBucket = QStringLiteral("quillane-documents");
// Each extension offered in the file dialogs also has an entry in mimeTypeForFile. One added here
// without an entry there would be uploaded as application/octet-stream.
const QStringList DocumentService::kPickExtensions = {
    QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("xls"),
    QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("txt"), QStringLiteral("jpg"),
    QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp")};

namespace {

const QString kDocumentEntity = QStringLiteral("document");
// Rows a list read asks for at once: a hosted backend's own cap.
constexpr int kReadPage = 1000;
// The stored row with the labels a list shows.
const QString kReturnColumns = QStringLiteral(
    "*,customers(first_name,last_name,company_name),systems(name),interventions(description,work_performed)");

// The time is moved to UTC, so the text ends in Z and names the same moment for any reader: 10:00
// at +02:00 is written as 08:00:00.000Z.
QJsonValue utcOrNull(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(time->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

// The date as given, without moving it to UTC: year, month and day.
QJsonValue dayOrNull(const std::optional<QDateTime> &time)
{
    if (!time)
        return QJsonValue();
    // The ISO text is cut at the T, so 2024-03-05T23:30:00 gives 2024-03-05. Moving it to UTC
    // first could give a neighbouring day for times near midnight.
    return time->toString(Qt::ISODate).section(u'T', 0, 0);
}

// The values every storage writes, in the order the company server reads them.
OrderedJsonObject metadataOf(const QString &companyId, const PendingDocumentFile &file, const QString &title,
                             const QString &category, const QString &description,
                             const DocumentService::UploadOptions &options)
{
    // Every key below is set on each call, with null where there is no value, so the receiver gets
    // the same fields whatever the options hold. The optional texts pass through nullIfEmpty,
    // which makes blank text null and trims the rest.
    OrderedJsonObject m;
    m.set(QStringLiteral("company_id"), companyId);
    m.set(QStringLiteral("customer_id"), model_fields::textOrNull(DocumentService::nullIfEmpty(options.customerId)));
    m.set(QStringLiteral("site_id"), QJsonValue());
    m.set(QStringLiteral("system_id"), model_fields::textOrNull(DocumentService::nullIfEmpty(options.systemId)));
    m.set(QStringLiteral("intervention_id"),
          model_fields::textOrNull(DocumentService::nullIfEmpty(options.interventionId)));
    m.set(QStringLiteral("document_area"), options.documentArea);
    m.set(QStringLiteral("title"), title.trimmed());
    m.set(QStringLiteral("category"), category);
    m.set(QStringLiteral("description"), model_fields::textOrNull(DocumentService::nullIfEmpty(description)));
    // A document date is a calendar day and keeps the day it was given, while expires_at and
    // captured_at are moments and go through UTC.
    m.set(QStringLiteral("document_date"), dayOrNull(options.documentDate));
    m.set(QStringLiteral("expires_at"), utcOrNull(options.expiresAt));
    // The stored name is the sanitised one, so a comparison with stored documents has to use
    // sanitised names, not the name the user picked.
    m.set(QStringLiteral("file_name"), DocumentService::sanitizeFileName(file.fileName));
    m.set(QStringLiteral("mime_type"), file.mimeType);
    m.set(QStringLiteral("source_type"), file.sourceType);
    // A page count that is not known, as for picked files, is written as null rather than 0.
    m.set(QStringLiteral("page_count"), file.pageCount ? QJsonValue(*file.pageCount) : QJsonValue());
    m.set(QStringLiteral("captured_at"), utcOrNull(file.capturedAt));
    m.set(QStringLiteral("manual_brand"), model_fields::textOrNull(DocumentService::nullIfEmpty(options.manualBrand)));
    m.set(QStringLiteral("manual_model"), model_fields::textOrNull(DocumentService::nullIfEmpty(options.manualModel)));
    m.set(QStringLiteral("manual_system_type"),
          model_fields::textOrNull(DocumentService::nullIfEmpty(options.manualSystemType)));
    m.set(QStringLiteral("manual_type"), model_fields::textOrNull(DocumentService::nullIfEmpty(options.manualType)));
    m.set(QStringLiteral("manual_language"),
          model_fields::textOrNull(DocumentService::nullIfEmpty(options.manualLanguage)));
    m.set(QStringLiteral("manual_version"),
          model_fields::textOrNull(DocumentService::nullIfEmpty(options.manualVersion)));
    return m;
}

// The row a cloud or hybrid upload inserts.
QJsonObject rowOf(const OrderedJsonObject &metadata, const QString &storagePath, qint64 fileSize, const QString &userId)
{
    QJsonObject row;
    // QJsonObject keeps its keys sorted, so the order of the metadata is lost here; a database
    // insert goes by column name and does not need it. The three keys added after the loop are not
    // part of what uploadNative sends.
    for (const auto &[key, value] : metadata.entries())
        row.insert(key, value);
    row.insert(QStringLiteral("storage_path"), storagePath);
    row.insert(QStringLiteral("file_size"), static_cast<double>(fileSize));
    row.insert(QStringLiteral("created_by"), userId);
    return row;
}

// company_name, else the non-blank first and last names, else the fallback.
QString customerLabel(const QJsonObject &row, const QString &fallback)
{
    // Trimmed before the test, so a name made of blanks alone also gives way to the fallback.
    const QString label = document_matching::customerLabel(row).trimmed();
    return label.isEmpty() ? fallback : label;
}

// Case does not count, so "rossi" and "Rossi" are equal, and the stable sort leaves equal labels
// in the order the query returned them.
void sortByLabel(QList<DocumentLinkOption> &options)
{
    std::stable_sort(options.begin(), options.end(), [](const DocumentLinkOption &a, const DocumentLinkOption &b) {
        return a.label.compare(b.label, Qt::CaseInsensitive) < 0;
    });
}

// When the text does not parse as it stands, a second try mends its short form: "2024-05-03
// 10:20:30+00" becomes "2024-05-03T10:20:30+00" and, as the third character from the end is a
// sign, "2024-05-03T10:20:30+00:00". Empty or unreadable text gives an invalid QDateTime, which
// the caller must test for.
QDateTime backendTime(const QString &textValue)
{
    QDateTime parsed = QDateTime::fromString(textValue, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        QString iso = textValue.trimmed();
        iso.replace(u' ', u'T');
        // The size test comes first, since at() on a text shorter than three characters would be
        // given a negative index.
        if (iso.size() >= 3 && (iso.at(iso.size() - 3) == u'+' || iso.at(iso.size() - 3) == u'-'))
            iso += QStringLiteral(":00");
        parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
    }
    return parsed;
}

// The time a request of an upload may take: what is left before the upload's deadline.
RequestOptions requestUntil(const BackendClient &client, const std::optional<QDateTime> &deadline)
{
    RequestOptions options;
    if (deadline) {
        // Worked out anew for each request, so the requests of one upload share a single deadline:
        // with 30 seconds at the start and 12 spent on the file, the insert gets 18000 ms. Without
        // a deadline the default options stay as they are.
        const qint64 left = client.now().msecsTo(*deadline);
        // With no time left the request is not sent at all. The exception is a NetworkException,
        // so uploadCloud handles it around the insert like a lost connection.
        if (left <= 0)
            throw NetworkException(true, QStringLiteral("Tempo scaduto per il caricamento"));
        // The timeout is an int, so a deadline more than about 24 days away is capped instead of
        // overflowing.
        options.timeoutMs = static_cast<int>(std::min<qint64>(left, std::numeric_limits<int>::max()));
    }
    return options;
}

// An upload onto a taken path is recognised by status, by code or by message; one match is enough.
// This can only come up in uploadCloud because it uploads with upsert off.
bool isDuplicateObject(const StorageException &error)
{
    return error.status() == 409 || error.code().contains(QLatin1String("Duplicate"), Qt::CaseInsensitive)
           || error.message().contains(QLatin1String("already exists"), Qt::CaseInsensitive);
}

} // namespace

DocumentService::DocumentService()
    : DocumentService(BackendClient::instance())
{}

// The audit log is built on the same client as the service, so file requests and audit entries act
// for the same signed-in user.
DocumentService::DocumentService(BackendClient &client)
    : m_client(client), m_audit(client)
{}

// Each run of characters outside letters, digits, dot, underscore and hyphen becomes one
// underscore: " Fattura n° 12.pdf " is trimmed and gives "Fattura_n_12.pdf". Slashes are replaced
// too, so the name stays a single segment of a storage path. Accented letters fall outside the
// set, and a blank name becomes "documento".
QString DocumentService::sanitizeFileName(const QString &name)
{
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9._-]+"));
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        trimmed = QStringLiteral("documento");
    return trimmed.replace(others, QStringLiteral("_"));
}

// Missing text, empty text and blanks alone all become nullopt; other text comes back trimmed, so
// " ABC " gives "ABC". metadataOf relies on this to write null instead of empty strings.
std::optional<QString> DocumentService::nullIfEmpty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Lower case and without the dot: "Report.PDF" gives "pdf" and "a.tar.gz" gives "gz". A name with
// no dot, or with the dot at its end, gives empty text. Callers must pass a file name, not a path,
// because a dot in a folder name would count as well.
QString DocumentService::extensionOf(const QString &name)
{
    const QString lower = name.toLower();
    const qsizetype dot = lower.lastIndexOf(u'.');
    return dot < 0 ? QString() : lower.mid(dot + 1);
}

// Goes by the extension alone and never looks at the bytes, so a renamed file gets the type of its
// new name. An unknown or missing extension gives application/octet-stream.
QString DocumentService::mimeTypeForFile(const QString &name)
{
    static const QHash<QString, QString> types{
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
        {QStringLiteral("xlsx"), QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
    };
    return types.value(extensionOf(name), QStringLiteral("application/octet-stream"));
}

// ---- Storing

QCoro::Task<AppDocument> DocumentService::uploadDocument(QString companyId, PendingDocumentFile file, QString title,
                                                         QString category, QString description)
{
    // Only forwards with default options; the overload below makes the checks and chooses the
    // storage.
    auto storing = uploadDocument(std::move(companyId), std::move(file), std::move(title), std::move(category),
                                  std::move(description), UploadOptions());
    AppDocument stored = co_await std::move(storing);
    co_return stored;
}

// Parameters are taken by value because a coroutine can outlive the expression that started it:
// the copies live in its frame across each co_await, where references to a caller's temporaries
// would dangle. The checks run in order, user first, then the backend configuration, then the
// company's mode, and no file or row is written before they have passed.
QCoro::Task<AppDocument> DocumentService::uploadDocument(QString companyId, PendingDocumentFile file, QString title,
                                                         QString category, QString description, UploadOptions options)
{
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        throw AppException(QStringLiteral("Utente non autenticato."));
    // Read before the first co_await, so created_by names the user who started the upload even if
    // the session changes meanwhile.
    const QString userId = user->id;
    BackendConfigurationService configurations;
    auto loading = configurations.load();
    const BackendConfiguration configuration = co_await std::move(loading);
    // Outside cloud mode the company server takes the whole upload, so neither the entitlement row
    // nor the user id is needed on this branch.
    if (configuration.mode() != BackendMode::cloud) {
        auto storing = uploadNative(companyId, file, title, category, description, options);
        AppDocument stored = co_await std::move(storing);
        co_return stored;
    }

    // single() expects exactly one row, so a company without an entitlement row fails here instead
    // of slipping into the cloud path below.
    auto reading = m_client.from(QStringLiteral("company_architecture_entitlements"))
                       .select(QStringLiteral("active_mode"))
                       .eq(QStringLiteral("company_id"), companyId)
                       .options(requestUntil(m_client, options.deadline))
                       .single();
    const QJsonObject entitlement = co_await std::move(reading);
    const QString mode = entitlement.value(QStringLiteral("active_mode")).toString();
    if (mode == QLatin1String("on_premise"))
        throw AppException(QStringLiteral("Caricamento On-premise non ancora disponibile in questo client."));
    if (mode == QLatin1String("hybrid")) {
        auto storing = uploadHybrid(companyId, file, title, category, description, options, userId);
        AppDocument stored = co_await std::move(storing);
        co_return stored;
    }
    // Reached for every other value of active_mode, an absent or null one included, since
    // toString() gives empty text for those. A further mode needs its own branch above this line.
    auto storing = uploadCloud(companyId, file, title, category, description, options, userId);
    AppDocument stored = co_await std::move(storing);
    co_return stored;
}

// File and metadata go out in one call, and the document is built from the row in the answer;
// nothing is inserted into the documents table from here. The audit entry carries no metadata on
// this path.
QCoro::Task<AppDocument> DocumentService::uploadNative(QString companyId, PendingDocumentFile file, QString title,
                                                       QString category, QString description, UploadOptions options)
{
    const OrderedJsonObject metadata = metadataOf(companyId, file, title, category, description, options);
    NativeDocumentService native(m_client, std::make_unique<DeadlineHttpClient>());
    auto sending = native.upload(file.bytes, metadata);
    const QJsonObject row = co_await std::move(sending);
    const AppDocument stored = AppDocument::fromMap(row);
    auto logging = logUpload(stored, false);
    co_await std::move(logging);
    co_return stored;
}

QCoro::Task<AppDocument> DocumentService::uploadHybrid(QString companyId, PendingDocumentFile file, QString title,
                                                       QString category, QString description, UploadOptions options,
                                                       QString userId)
{
    // The target server is asked for before the row is inserted, so a failure at this step leaves
    // nothing in the documents table.
    HybridDocumentService relay(m_client);
    auto asking = relay.uploadServer(companyId);
    const QString serverId = co_await std::move(asking);

    // A fresh id every time: the row stays inactive until the company server holds the file, so
    // a try that stopped half-way leaves nothing a list shows.
    const QString id = newUuidV4();
    // The path is a marker rather than a place: "hybrid/" makes downloadDocument and
    // deleteDocument go through the relay, which is given the document id.
    QJsonObject row = rowOf(metadataOf(companyId, file, title, category, description, options),
                            QStringLiteral("hybrid/") + id, file.bytes.size(), userId);
    row.insert(QStringLiteral("id"), id);
    // Inactive until the company server holds the file; the application never activates it.
    row.insert(QStringLiteral("active"), false);
    auto inserting = m_client.from(QStringLiteral("documents"))
                         .insert(row)
                         .select(kReturnColumns)
                         .options(requestUntil(m_client, options.deadline))
                         .single();
    co_await std::move(inserting);

    // The bytes follow the row under the same id. If this throws, the row is left as it was
    // inserted, with active false, and getDocuments filters it out.
    auto sending = relay.upload(id, serverId, file.bytes);
    co_await std::move(sending);

    // Read again after the transfer, because the answer to the insert shows the row as it was
    // before the file was sent. Selecting "*" leaves out the joined labels that kReturnColumns
    // adds.
    auto reading = m_client.from(QStringLiteral("documents")).select(QStringLiteral("*")).eq(QStringLiteral("id"), id).single();
    const QJsonObject stored = co_await std::move(reading);
    const AppDocument document = AppDocument::fromMap(stored);
    auto logging = logUpload(document, true);
    co_await std::move(logging);
    co_return document;
}

// Object first, row second: a row is then written only once its file is stored, and a refused
// insert is undone by removing the object. A caller that repeats a failed upload passes the same
// documentId and storagePath each time. The first finds a row that was written although its answer
// was lost, the second accepts an object that is already there.
QCoro::Task<AppDocument> DocumentService::uploadCloud(QString companyId, PendingDocumentFile file, QString title,
                                                      QString category, QString description, UploadOptions options,
                                                      QString userId)
{
    // A repeated try whose row an earlier try wrote: that try stored the file.
    if (options.documentId) {
        auto checking = m_client.from(QStringLiteral("documents"))
                            .select(kReturnColumns)
                            .eq(QStringLiteral("id"), *options.documentId)
                            .options(requestUntil(m_client, options.deadline))
                            .maybeSingle();
        const std::optional<QJsonObject> earlier = co_await std::move(checking);
        // maybeSingle() makes "no row" a normal answer, and the upload then goes on. A row that is
        // found ends the try without touching the bucket or writing another audit entry.
        if (earlier)
            co_return AppDocument::fromMap(*earlier);
    }
    // Without a given path, a new UUID folder keeps two files of the same name apart, as in
    // company/uuid/Fattura_12.pdf. The first segment must be the company id, since deleteDocument
    // refuses a bucket path that starts with anything else.
    const QString storagePath =
        options.storagePath.value_or(companyId + u'/' + newUuidV4() + u'/' + sanitizeFileName(file.fileName));
    const StorageBucket bucket = m_client.storage().from(kBucket);
    FileOptions fileOptions;
    fileOptions.contentType = file.mimeType;
    // A taken path must raise an error rather than be overwritten; the handler below depends on
    // that to tell a repeated try from a first one.
    fileOptions.upsert = false;
    fileOptions.cacheControl = QStringLiteral("3600");
    try {
        auto uploading = bucket.upload(storagePath, file.bytes, fileOptions, requestUntil(m_client, options.deadline));
        co_await std::move(uploading);
    } catch (const StorageException &error) {
        // The object an earlier try of this file left behind is this file.
        if (!options.storagePath || !isDuplicateObject(error))
            throw;
    }

    QJsonObject row =
        rowOf(metadataOf(companyId, file, title, category, description, options), storagePath, file.bytes.size(), userId);
    if (options.documentId)
        row.insert(QStringLiteral("id"), *options.documentId);
    // co_await is not allowed inside a catch block, so the handlers only record what happened and
    // the clean-up waits until after them. The exception is held for the caller, and the other two
    // variables decide whether the object may be removed.
    std::exception_ptr failure;
    bool outcomeUnknown = false;
    std::optional<AppDocument> stored;
    try {
        auto inserting = m_client.from(QStringLiteral("documents"))
                             .insert(row)
                             .select(kReturnColumns)
                             .options(requestUntil(m_client, options.deadline))
                             .single();
        const QJsonObject inserted = co_await std::move(inserting);
        // Set as soon as the row is known to exist and before the audit entry is written. If the
        // log then fails, the clean-up below sees the value and keeps the object, because its row
        // is in the table.
        stored.emplace(AppDocument::fromMap(inserted));
        auto logging = logUpload(*stored, true);
        co_await std::move(logging);
    } catch (const NetworkException &) {
        // The row may have been written without the answer arriving: its object stays.
        failure = std::current_exception();
        // Removing the object now could leave a written row without its file. A repeated try with
        // the same documentId can settle the question by looking for the row.
        outcomeUnknown = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // A refused insert removes the object, a lost answer keeps it, and a failed audit entry keeps
    // it too. Only in the first case is it known that no row points to the object.
    if (failure && !outcomeUnknown && !stored) {
        // No object may stay behind without its row.
        try {
            auto removing = bucket.remove({storagePath});
            co_await std::move(removing);
        } catch (const std::exception &) {
            // The insert's failure is the one the caller hears of.
        }
    }
    // A failure of the audit entry reaches the caller even though row and file are in place.
    // Without a failure the insert has filled the optional, so the dereference that follows holds.
    if (failure)
        std::rethrow_exception(failure);
    co_return *stored;
}

QCoro::Task<> DocumentService::logUpload(AppDocument document, bool withMetadata)
{
    // Stays empty when no details are wanted, which is different from passing an object without
    // keys.
    std::optional<QJsonObject> metadata;
    if (withMetadata) {
        QJsonObject m{
            {QStringLiteral("category"), document.category()},
            {QStringLiteral("source_type"), document.sourceType()},
            {QStringLiteral("mime_type"), document.mimeType()},
            {QStringLiteral("document_area"), document.documentArea()},
        };
        // Brand and model are added only when present, so entries for other documents lack these
        // keys rather than holding null.
        if (document.manualBrand())
            m.insert(QStringLiteral("manual_brand"), *document.manualBrand());
        if (document.manualModel())
            m.insert(QStringLiteral("manual_model"), *document.manualModel());
        metadata = m;
    }
    auto logging = m_audit.log(document.companyId(), kDocumentEntity, QStringLiteral("document.uploaded"),
                               document.id(), document.title(), metadata);
    co_await std::move(logging);
}

// No chosen path is an ordinary outcome and gives nullopt, while a path that cannot be opened is
// an error. The last two values of the result are page count and capture time, neither of them
// known for a picked file.
QCoro::Task<std::optional<PendingDocumentFile>> DocumentService::pickFile()
{
    auto choosing = Platform::fileSelector().openFile(QStringLiteral("Seleziona documento"), kPickExtensions);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path)
        co_return std::nullopt;
    QFile in(*path);
    if (!in.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("Impossibile leggere il file selezionato."));
    const QString name = QFileInfo(*path).fileName();
    PendingDocumentFile file{name, in.readAll(), mimeTypeForFile(name), QStringLiteral("upload"), std::nullopt,
                             std::nullopt};
    co_return file;
}

QCoro::Task<QList<PendingDocumentFile>> DocumentService::pickFiles()
{
    auto choosing = Platform::fileSelector().openFiles(QStringLiteral("Seleziona documenti"), kPickExtensions);
    const QStringList paths = co_await std::move(choosing);
    QList<PendingDocumentFile> files;
    for (const QString &path : paths) {
        QFile in(path);
        // One unreadable file ends the whole pick, and the files read before it are dropped with
        // the list. An empty selection gives an empty list.
        if (!in.open(QIODevice::ReadOnly))
            throw AppException(QStringLiteral("Impossibile leggere il file ") + QFileInfo(path).fileName() + u'.');
        const QString name = QFileInfo(path).fileName();
        // The bytes of all picked files are held in memory together until the caller lets go of
        // the list. The source type differs from that of pickFile, so stored rows show which way a
        // file came in.
        files.append({name, in.readAll(), mimeTypeForFile(name), QStringLiteral("bulk_upload"), std::nullopt,
                      std::nullopt});
    }
    co_return files;
}

QCoro::Task<QList<BulkDocumentMatch>> DocumentService::matchFilesToCustomers(QString companyId,
                                                                            QList<PendingDocumentFile> files)
{
    // Ordered by id so that the pages neither repeat nor skip a customer, and so that the matcher,
    // which depends on the order read, gets the same order each time.
    PostgrestBuilder query = m_client.from(QStringLiteral("customers"))
                                 .select(QStringLiteral("id,first_name,last_name,company_name,tax_code,vat_number"))
                                 .eq(QStringLiteral("company_id"), companyId)
                                 .eq(QStringLiteral("active"), true)
                                 .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(query), kReadPage);
    const QList<QJsonObject> customers = co_await std::move(reading);
    // Every file against every customer: thousands by tens of thousands take seconds, which the
    // UI thread does not wait for.
    auto matching = runOnThread<QList<BulkDocumentMatch>>(
        [files, customers] { return document_matching::matchFileNames(files, customers); }, std::chrono::milliseconds(-1));
    // The lambda holds its own copies of both lists, which Qt shares until one is changed, so they
    // cost little and the worker does not read this frame's variables. If the worker gives no
    // result, the answer is an empty list instead of one match per file.
    const std::optional<QList<BulkDocumentMatch>> matches = co_await std::move(matching);
    co_return matches.value_or(QList<BulkDocumentMatch>());
}

QCoro::Task<QList<CustomerMatch>> DocumentService::getImportCustomers(QString companyId)
{
    BackendClient *client = &m_client;
    // Fewer columns than the file-name matcher reads, as only an id and a name are needed. The id
    // order serves the paging; customerMatchesFromRows sorts by name afterwards.
    PostgrestBuilder page = client->from(QStringLiteral("customers"))
                                .select(QStringLiteral("id,first_name,last_name,company_name"))
                                .eq(QStringLiteral("company_id"), companyId)
                                .eq(QStringLiteral("active"), true)
                                .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), kReadPage);
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return document_matching::customerMatchesFromRows(rows);
}

// Files are stored one at a time, and the first failure ends the run with a BulkImportException
// that carries the number already imported; those documents stay stored. With five matches of
// which the second has no customer and the fourth fails, the count is 2 and the fifth is never
// tried.
QCoro::Task<BulkDocumentImportResult> DocumentService::importMatchedDocuments(QString companyId,
                                                                             QList<BulkDocumentMatch> matches)
{
    BulkDocumentImportResult result;
    for (const BulkDocumentMatch &match : matches) {
        if (!match.customerId) {
            ++result.unmatched;
            continue;
        }
        UploadOptions options;
        options.customerId = match.customerId;
        options.documentArea = QStringLiteral("customer");
        std::optional<QString> failure;
        try {
            auto storing = uploadDocument(companyId, match.file, document_matching::quickImportTitle(match.file.fileName),
                                          QStringLiteral("altro"), QStringLiteral("Importazione massiva automatica"),
                                          options);
            co_await std::move(storing);
        } catch (const std::exception &error) {
            failure = errorMessage(error);
        }
        if (failure)
            throw BulkImportException(*failure, result.imported);
        ++result.imported;
    }
    co_return result;
}

QCoro::Task<std::optional<PendingDocumentFile>> DocumentService::capturePhoto()
{
    ImagePicker::CameraOptions options;
    options.preferredCamera = ImagePicker::Camera::Rear;
    options.imageQuality = 88;
    auto capturing = Platform::imagePicker().pickFromCamera(options);
    const std::optional<QString> path = co_await std::move(capturing);
    if (!path)
        co_return std::nullopt;
    QFile in(*path);
    if (!in.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("Impossibile leggere la foto."));
    // The file's own name, whichever separator its path uses: a dot in a folder name is no extension.
    const QString ownName = path->section(QRegularExpression(QStringLiteral("[\\\\/]")), -1);
    QString extension = extensionOf(ownName);
    if (extension.isEmpty())
        extension = QStringLiteral("jpg");
    // One reading of the clock serves both the file name and the capture time, so the two agree.
    // The number in the name is milliseconds since 1970, which keeps photos taken one after
    // another apart.
    const QDateTime now = Platform::clock().now();
    PendingDocumentFile file{QStringLiteral("foto_") + QString::number(now.toMSecsSinceEpoch()) + u'.' + extension,
                             in.readAll(), mimeTypeForFile(ownName), QStringLiteral("camera"), 1, now.toLocalTime()};
    co_return file;
}

// Draws one image per page into a PDF held in memory, scaled to fit inside the margins and
// centred, with its proportions kept. A page that cannot be read fails the whole scan, so no PDF
// with missing pages comes out.
QCoro::Task<PendingDocumentFile> DocumentService::createScanPdf(QStringList imagePaths)
{
    if (imagePaths.isEmpty())
        throw AppException(QStringLiteral("Nessuna pagina acquisita."));
    // Declared outside the inner block, which destroys painter, writer and buffer, in that order,
    // before the bytes are used. The painter is declared after the writer so that it also goes
    // first when a page throws.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // one unit per point
        // A4; Qt's writer states the page box in whole points (595 x 842).
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Point));
        QPainter painter;
        // At 72 units to the inch the drawing units are points, so page and margin can be given in
        // points; 56.69 points are 2 cm. The area left to draw on is 481.90 by 728.51.
        const QRectF page(0, 0, 595.28, 841.89);
        const double margin = 56.69;
        const QRectF area = page.adjusted(margin, margin, -margin, -margin);
        for (qsizetype i = 0; i < imagePaths.size(); ++i) {
            QImageReader reader(imagePaths.at(i));
            // Applies the orientation stored in the image, so a photo taken with the device turned
            // is drawn upright and its width and height are those of the turned picture.
            reader.setAutoTransform(true);
            const QImage image = reader.read();
            // This test also keeps width and height above zero for the divisions below. The
            // message counts pages from 1.
            if (image.isNull())
                throw AppException(QStringLiteral("Impossibile leggere la pagina acquisita ") + QString::number(i + 1)
                                   + u'.');
            // begin() opens the first page itself, so newPage() is called only from the second
            // image on; calling it for the first as well would put a blank page in front.
            if (i == 0) {
                if (!painter.begin(&writer))
                    throw AppException(QStringLiteral("Impossibile creare il PDF."));
            } else {
                writer.newPage();
            }
            // The smaller ratio makes both sides fit. An image of 3000 by 4000 has the ratios
            // 0.1606 and 0.1821; the first wins and gives about 481.9 by 642.5, so the width is
            // filled and the rest of the height is split evenly above and below. Images smaller
            // than the area are enlarged.
            const double scale = std::min(area.width() / image.width(), area.height() / image.height());
            const QSizeF size(image.width() * scale, image.height() * scale);
            const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
                                size.width(), size.height());
            painter.drawImage(target, image);
        }
        // The closing parts of the PDF are written when painting ends, so the bytes are not a
        // complete document before this call.
        painter.end();
    }
    const QDateTime now = Platform::clock().now();
    PendingDocumentFile file{QStringLiteral("scansione_") + QString::number(now.toMSecsSinceEpoch()) + QStringLiteral(".pdf"),
                             pdf, QStringLiteral("application/pdf"), QStringLiteral("scan"),
                             static_cast<int>(imagePaths.size()), now.toLocalTime()};
    co_return file;
}

// ---- Reading

QCoro::Task<QList<AppDocument>> DocumentService::getDocuments(QString companyId, QString documentArea)
{
    // Sets no customer or system filter and takes assigned and unassigned documents alike.
    auto reading = getDocuments(std::move(companyId), std::move(documentArea), std::nullopt, std::nullopt, false);
    QList<AppDocument> documents = co_await std::move(reading);
    co_return documents;
}

// All filters must hold together, so a customerId combined with unassignedOnly matches nothing.
// Inactive rows are left out, which hides cloud and hybrid documents after their deletion and
// hybrid uploads that have not finished.
QCoro::Task<QList<AppDocument>> DocumentService::getDocuments(QString companyId, QString documentArea,
                                                              std::optional<QString> customerId,
                                                              std::optional<QString> systemId, bool unassignedOnly)
{
    PostgrestBuilder query = m_client.from(QStringLiteral("documents"))
                                 .select(kReturnColumns)
                                 .eq(QStringLiteral("company_id"), companyId)
                                 .eq(QStringLiteral("active"), true);
    if (customerId)
        query = query.eq(QStringLiteral("customer_id"), *customerId);
    if (systemId)
        query = query.eq(QStringLiteral("system_id"), *systemId);
    query = query.eq(QStringLiteral("document_area"), documentArea);
    // The empty QVariant stands for null here, and the test is IS NULL because an equality test
    // with null is never true in SQL.
    if (unassignedOnly)
        query = query.is(QStringLiteral("customer_id"), QVariant());
    // Newest first, with the id to settle rows of the same created_at. Without it their order
    // could differ between two page reads, and a row could show up twice or not at all.
    query = query.order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                .order(QStringLiteral("id"), Order::Descending, Nulls::Last);
    // Each page becomes records while the next one is on its way.
    QList<AppDocument> documents;
    // Captures the list by reference, which holds because the read is awaited in this same frame
    // before the list is returned.
    std::function<void(const QList<QJsonObject> &)> take = [&documents](const QList<QJsonObject> &rows) {
        for (const QJsonObject &row : rows)
            documents.append(AppDocument::fromMap(row));
    };
    auto reading = readPagedEach(std::move(query), kReadPage, std::move(take));
    co_await std::move(reading);
    co_return documents;
}

QCoro::Task<QList<CustomerDocumentSummary>> DocumentService::getCustomerDocumentSummaries(QString companyId)
{
    BackendClient *client = &m_client;
    const QJsonObject params{{QStringLiteral("p_company_id"), companyId}};
    // Counted by the database, a row a customer with documents, in a stable order for the pages.
    PostgrestBuilder countsPage = client->rpc(QStringLiteral("customer_document_counts"), params)
                                      .order(QStringLiteral("customer_id"));
    auto reading = readPaged(std::move(countsPage), kReadPage);
    const QList<QJsonObject> rows = co_await std::move(reading);
    QList<CustomerDocumentSummary> summaries;
    summaries.reserve(rows.size());
    for (const QJsonObject &row : rows)
        summaries.append({model_fields::stringOrEmpty(row, "customer_id"),
                          customerLabel(row, QStringLiteral("Cliente")),
                          row.value(QStringLiteral("document_count")).toInt()});
    // The pages came in customer id order, so the names can be put in order only once all are
    // read. Case is ignored, and customers of the same name stay in id order.
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const CustomerDocumentSummary &a, const CustomerDocumentSummary &b) {
                         return a.customerName.toLower() < b.customerName.toLower();
                     });
    co_return summaries;
}

// Builds three choice lists, one read after another. The third value of each option is the id it
// belongs to: none for a customer, the customer for a system, and the closest parent for an
// intervention. A failed read fails the whole call, so no partly filled result is returned.
QCoro::Task<DocumentLinkOptions> DocumentService::getLinkOptions(QString companyId)
{
    BackendClient *client = &m_client;
    const QString company = companyId;
    DocumentLinkOptions options;

    PostgrestBuilder customersPage = client->from(QStringLiteral("customers"))
                                         .select(QStringLiteral("id,customer_type,first_name,last_name,company_name"))
                                         .eq(QStringLiteral("company_id"), company)
                                         .eq(QStringLiteral("active"), true)
                                         .order(QStringLiteral("company_name"), Order::Descending, Nulls::Last)
                                         .order(QStringLiteral("id"), Order::Descending, Nulls::Last);
    auto readingCustomers = readPaged(std::move(customersPage), kReadPage);
    const QList<QJsonObject> customersRows = co_await std::move(readingCustomers);
    for (const QJsonObject &row : customersRows)
        options.customers.append(
            {model_fields::stringOrEmpty(row, "id"), customerLabel(row, QStringLiteral("Cliente")), std::nullopt});
    // Sorted again because the query orders by company_name, while the label of a customer without
    // one is built from first and last names.
    sortByLabel(options.customers);

    PostgrestBuilder systemsPage = client->from(QStringLiteral("systems"))
                                       .select(QStringLiteral("id,customer_id,name"))
                                       .eq(QStringLiteral("company_id"), company)
                                       .eq(QStringLiteral("active"), true)
                                       .order(QStringLiteral("name"), Order::Descending, Nulls::Last)
                                       .order(QStringLiteral("id"), Order::Descending, Nulls::Last);
    auto readingSystems = readPaged(std::move(systemsPage), kReadPage);
    const QList<QJsonObject> systemsRows = co_await std::move(readingSystems);
    for (const QJsonObject &row : systemsRows) {
        // Both values are tested for being text, so a JSON null becomes the default label or no
        // parent rather than an empty string.
        const QJsonValue name = row.value(QStringLiteral("name"));
        const QJsonValue customer = row.value(QStringLiteral("customer_id"));
        options.systems.append({model_fields::stringOrEmpty(row, "id"),
                                name.isString() ? name.toString() : QStringLiteral("Impianto"),
                                customer.isString() ? std::optional<QString>(customer.toString()) : std::nullopt});
    }
    sortByLabel(options.systems);

    // Not filtered by active, unlike the two reads above, and not sorted by label at the end, so
    // the newest intervention stays first.
    PostgrestBuilder interventionsPage =
        client->from(QStringLiteral("interventions"))
            .select(QStringLiteral("id,customer_id,site_id,system_id,description,work_performed,scheduled_at"))
            .eq(QStringLiteral("company_id"), company)
            .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
            .order(QStringLiteral("id"), Order::Descending, Nulls::Last);
    auto readingInterventions = readPaged(std::move(interventionsPage), kReadPage);
    const QList<QJsonObject> interventionsRows = co_await std::move(readingInterventions);
    for (const QJsonObject &row : interventionsRows) {
        // The label joins the day and the work where present, as in "03/05/2024 • Cambio filtro".
        // One part can stand alone, and "Intervento" is used when both are missing.
        QStringList parts;
        const QDateTime scheduled = backendTime(model_fields::stringOrEmpty(row, "scheduled_at"));
        // Moved to local time before the day is taken, as 22:30 UTC on 3 May is already 4 May in
        // Italy. A missing or unreadable time leaves the day out.
        if (scheduled.isValid())
            parts.append(scheduled.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")));
        // The work done is preferred, and the description is used only when that is blank.
        QString work = model_fields::stringOrEmpty(row, "work_performed").trimmed();
        if (work.isEmpty())
            work = model_fields::stringOrEmpty(row, "description").trimmed();
        if (!work.isEmpty())
            parts.append(work);
        std::optional<QString> parent;
        // From the most specific to the least: an intervention with both a system and a customer
        // hangs under the system. The first id that holds text ends the search, and with none of
        // them the option has no parent.
        for (const char *key : {"system_id", "site_id", "customer_id"}) {
            if (!model_fields::stringOrEmpty(row, key).isEmpty()) {
                parent = model_fields::stringOrEmpty(row, key);
                break;
            }
        }
        options.interventions.append(
            {model_fields::stringOrEmpty(row, "id"),
             parts.isEmpty() ? QStringLiteral("Intervento") : parts.join(QStringLiteral(" • ")), parent});
    }
    co_return options;
}

// ---- Fetching and removing

QCoro::Task<QByteArray> DocumentService::downloadDocument(AppDocument document)
{
    QByteArray bytes;
    // A hybrid path names no object in the bucket, so the relay is given the document id instead
    // of the path.
    if (document.storagePath().startsWith(QLatin1String("hybrid/"))) {
        HybridDocumentService relay(m_client);
        auto reading = relay.download(document.id());
        bytes = co_await std::move(reading);
    } else {
        const StorageBucket bucket = m_client.storage().from(kBucket);
        auto reading = bucket.download(document.storagePath());
        bytes = co_await std::move(reading);
    }
    // Logged after the bytes have arrived, so a failed download leaves no entry. An exception from
    // the log itself would keep the bytes from the caller.
    auto logging = m_audit.log(document.companyId(), kDocumentEntity, QStringLiteral("document.downloaded"),
                               document.id(), document.title());
    co_await std::move(logging);
    co_return bytes;
}

QCoro::Task<> DocumentService::saveDocumentToDevice(AppDocument document)
{
    auto reading = downloadDocument(document);
    const QByteArray bytes = co_await std::move(reading);
    // downloadDocument has already written its audit entry when this dialog opens, so the download
    // is on record even if no file is saved afterwards.
    auto saving = Platform::fileSelector().saveFile(QStringLiteral("Salva documento"), document.fileName(), bytes);
    co_await std::move(saving);
}

QCoro::Task<> DocumentService::setActive(QString documentId, bool active)
{
    const QJsonObject change{
        {QStringLiteral("active"), active},
    };
    // Asking for the id of the changed row with single() turns an update that matched no row into
    // an error; without it an unknown id would look like success. deleteDocument needs this to
    // know that the row is hidden before the file goes.
    auto updating = m_client.from(QStringLiteral("documents"))
                        .update(change)
                        .eq(QStringLiteral("id"), documentId)
                        .select(QStringLiteral("id"))
                        .single();
    co_await std::move(updating);
}

// Hides the row first, then removes the file, and shows the row again if the removal fails, so a
// list does not offer a document whose file is already gone. Cloud and hybrid rows are not deleted
// here, only left inactive. A local document is handed to the company server in one call, with no
// change of active from this side.
QCoro::Task<> DocumentService::deleteDocument(AppDocument document)
{
    const QString path = document.storagePath();
    if (path.startsWith(QLatin1String("local/"))) {
        NativeDocumentService native(m_client, std::make_unique<DeadlineHttpClient>());
        auto removing = native.remove(document.id());
        co_await std::move(removing);
    } else {
        // The path is checked before anything is changed: for company c1 the path c1/uuid/a.pdf
        // passes, while c2/uuid/a.pdf is refused with its row still active. Hybrid paths begin
        // with a marker instead of a company id, so the check leaves them out.
        const bool hybrid = path.startsWith(QLatin1String("hybrid/"));
        // A row may name only an object of its own company's folder.
        if (!hybrid && path.section(u'/', 0, 0) != document.companyId())
            throw AppException(QStringLiteral("Percorso del documento non valido: il file non appartiene all’azienda."));

        auto deactivating = setActive(document.id(), false);
        co_await std::move(deactivating);
        // Kept until after the handler, since showing the row again needs a co_await, which a
        // catch block may not contain.
        std::exception_ptr failure;
        try {
            if (hybrid) {
                HybridDocumentService relay(m_client);
                auto removing = relay.remove(document.id());
                co_await std::move(removing);
            } else {
                const StorageBucket bucket = m_client.storage().from(kBucket);
                auto removing = bucket.remove({path});
                const QList<QJsonObject> removed = co_await std::move(removing);
                // The store answers only what it removed: nothing means the file is still there.
                if (removed.isEmpty())
                    throw AppException(QStringLiteral("Impossibile eliminare il file del documento."));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The file stays, so its row is listed again.
            try {
                auto reactivating = setActive(document.id(), true);
                co_await std::move(reactivating);
            } catch (const std::exception &) {
                // The removal's failure is the one the caller hears of.
            }
            // Leaves before the audit entry below, so a deletion is logged only when the removal
            // went through.
            std::rethrow_exception(failure);
        }
    }
    auto logging = m_audit.log(document.companyId(), kDocumentEntity, QStringLiteral("document.deleted"), document.id(),
                               document.title());
    co_await std::move(logging);
}
