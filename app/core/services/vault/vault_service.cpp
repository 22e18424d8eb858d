/*
 * Keeps a system's codes in the vault_entries table, encrypting each value before its row is
 * written. Creating and updating build their shared columns with one helper once encryption has
 * succeeded; updating and deactivating write through another helper, which fails when no row was
 * touched. Each change and each reveal then adds an audit entry, awaited before the method
 * finishes. Listing hands out entries with their values still encrypted, and only a reveal
 * decrypts one. The crypto, audit and key services are built per call from the client and storage
 * held here.
 */
#include "services/vault/vault_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/audit/audit_event_type.h"
#include "models/common/model_fields.h"
#include "platform/platform.h"
#include "services/company/audit_service.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_crypto_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_errors.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

namespace {

const QString kVaultEntriesTable = QStringLiteral("vault_entries");

// Writes `values` on the company's row; a write the backend did not make (another company's id,
// no right) fails instead of passing for one.
QCoro::Task<> updateRow(BackendClient *client, QString companyId, QString id, QJsonObject values)
{
    // The id and the company must both match, so an id from another company touches nothing. The
    // select makes the update hand back the ids it changed, which is how an empty list comes to
    // mean no write.
    auto updating = client->from(kVaultEntriesTable)
                        .update(values)
                        .eq(QStringLiteral("id"), id)
                        .eq(QStringLiteral("company_id"), companyId)
                        .select(QStringLiteral("id"))
                        .rows();
    const QList<QJsonObject> touched = co_await std::move(updating);
    if (touched.isEmpty())
        throw AppException(vault_texts::entryNotWritten());
}

// The columns a creation and an update write alike.
QJsonObject entryValues(const QString &title, const std::optional<QString> &deviceId,
                        const std::optional<QString> &credentialType, const std::optional<QString> &username,
                        const VaultEncryptedValue &encrypted, const std::optional<QString> &notes)
{
    // The title goes in as it comes, so callers trim it first. Encrypted value, nonce, mac and
    // version come from one encryption and must be written together: a new value beside an old
    // nonce could not be decrypted.
    return QJsonObject{
        {QStringLiteral("title"), title},
        {QStringLiteral("device_id"), model_fields::trimmedTextOrNull(deviceId)},
        {QStringLiteral("credential_type"), model_fields::trimmedTextOrNull(credentialType)},
        {QStringLiteral("username"), model_fields::trimmedTextOrNull(username)},
        {QStringLiteral("encrypted_value"), encrypted.encryptedValue},
        {QStringLiteral("nonce"), encrypted.nonce},
        {QStringLiteral("mac"), encrypted.mac},
        {QStringLiteral("encryption_version"), encrypted.encryptionVersion},
        {QStringLiteral("notes"), model_fields::trimmedTextOrNull(notes)},
    };
}

QJsonObject systemMetadata(const std::optional<QString> &systemId)
{
    // Without a system the key stays in the metadata with a JSON null, so log entries keep one
    // shape.
    return QJsonObject{{QStringLiteral("system_id"), systemId ? QJsonValue(*systemId) : QJsonValue()}};
}

} // namespace

VaultService::VaultService(BackendClient &client, SecureStorage *storage)
    : m_client(client)
    , m_storage(storage ? storage : &Platform::secureStorage())
{}

QCoro::Task<QList<VaultEntry>> VaultService::getEntries(QString companyId, QString systemId)
{
    // Many rows can share a created_at, as after a bulk insert. The id as second sort key gives
    // them a fixed order, so a page boundary falling among them neither repeats nor skips a row.
    PostgrestBuilder query = m_client.from(kVaultEntriesTable)
                                 .select(QStringLiteral("*"))
                                 .eq(QStringLiteral("company_id"), companyId)
                                 .eq(QStringLiteral("system_id"), systemId)
                                 .eq(QStringLiteral("active"), true)
                                 .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                 .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(query), kPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    QList<VaultEntry> entries;
    entries.reserve(rows.size());
    for (const QJsonObject &row : rows)
        entries.append(VaultEntry::fromMap(row));
    co_return entries;
}

QCoro::Task<QString> VaultService::createEntry(CreateArgs args)
{
    BackendClient *client = &m_client;
    // Checked before any encryption or write, since the row's created_by needs the user's id.
    const std::optional<User> user = client->currentUser();
    if (!user)
        throw AppException(vault_texts::notSignedIn());
    VaultCryptoService crypto(*client, m_storage);
    auto encrypting = crypto.encrypt(args.companyId, args.value);
    const VaultEncryptedValue encrypted = co_await std::move(encrypting);
    const QString title = args.title.trimmed();
    QJsonObject row = entryValues(title, args.deviceId, args.credentialType, args.username, encrypted, args.notes);
    row.insert(QStringLiteral("company_id"), args.companyId);
    row.insert(QStringLiteral("customer_id"), args.customerId);
    row.insert(QStringLiteral("system_id"), args.systemId);
    row.insert(QStringLiteral("created_by"), user->id);
    auto inserting = client->from(kVaultEntriesTable).insert(row).select(QStringLiteral("id")).single();
    const QJsonObject inserted = co_await std::move(inserting);
    const QString id = inserted.value(QStringLiteral("id")).toString();
    // Logged after the insert because the entry carries the new row's id; a failed insert throws
    // earlier and logs nothing.
    AuditService audit(*client);
    auto logging = audit.log(args.companyId, QString(audit_entity_type::vaultEntry),
                             QString(audit_event_type::vaultCreate), id, title, systemMetadata(args.systemId));
    co_await std::move(logging);
    co_return id;
}

QCoro::Task<> VaultService::updateEntry(UpdateArgs args)
{
    // The title is tested after trimming, the value as typed: a title of three blanks is refused,
    // while a value of one blank passes, since blanks may belong to a code.
    const QString title = args.title.trimmed();
    if (title.isEmpty())
        throw AppException(vault_texts::blankTitle());
    if (args.value.isEmpty())
        throw AppException(vault_texts::emptyValue());
    if (!args.entry)
        throw AppException(vault_texts::entryNotWritten());
    BackendClient *client = &m_client;
    const VaultEntry entry = *args.entry;
    VaultCryptoService crypto(*client, m_storage);
    auto encrypting = crypto.encrypt(args.companyId, args.value);
    const VaultEncryptedValue encrypted = co_await std::move(encrypting);
    // All the shared columns are sent, not just the changed ones, so args must carry the full new
    // state: a username left out does not keep the stored one.
    QJsonObject values = entryValues(title, args.deviceId, args.credentialType, args.username, encrypted, args.notes);
    auto updating = updateRow(client, args.companyId, entry.id(), values);
    co_await std::move(updating);
    AuditService audit(*client);
    auto logging =
        audit.log(args.companyId, QString(audit_entity_type::vaultEntry), QString(audit_event_type::vaultUpdate),
                  entry.id(), title, systemMetadata(entry.systemId()));
    co_await std::move(logging);
}

QCoro::Task<> VaultService::deleteEntry(QString companyId, VaultEntry entry)
{
    BackendClient *client = &m_client;
    // Only the active flag changes, so the encrypted value stays in the table. The row drops out
    // of getEntries because that query asks for active rows.
    const QJsonObject values{{QStringLiteral("active"), false}};
    auto updating = updateRow(client, companyId, entry.id(), values);
    co_await std::move(updating);
    AuditService audit(*client);
    auto logging =
        audit.log(entry.companyId(), QString(audit_entity_type::vaultEntry), QString(audit_event_type::vaultDelete),
                  entry.id(), entry.title(), systemMetadata(entry.systemId()));
    co_await std::move(logging);
}

QCoro::Task<QString> VaultService::revealValue(QString companyId, VaultEntry entry)
{
    BackendClient *client = &m_client;
    VaultCryptoService crypto(*client, m_storage);
    auto decrypting =
        crypto.decrypt(companyId, entry.encryptedValue(), entry.encryptionVersion(), entry.mac(), entry.nonce());
    const QString value = co_await std::move(decrypting);
    // The reveal is logged before the value is handed over: if the logging throws, the caller gets
    // the exception and not the value.
    AuditService audit(*client);
    auto logging = audit.log(companyId, QString(audit_entity_type::vaultEntry), QString(audit_event_type::vaultReveal),
                             entry.id(), entry.title(), systemMetadata(entry.systemId()));
    co_await std::move(logging);
    co_return value;
}

QCoro::Task<VaultReadiness> VaultService::readiness(QString companyId)
{
    BackendClient *client = &m_client;
    SecureStorage *storage = m_storage;
    VaultDeviceIdentityService identity(storage);
    auto naming = identity.getDeviceName();
    const QString deviceName = co_await std::move(naming);
    VaultCompanyKeyService keys(*client, storage);
    auto asking = keys.readiness(companyId, deviceName);
    const VaultReadiness readiness = co_await std::move(asking);
    co_return readiness;
}
