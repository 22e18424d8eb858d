/*
 * Reads and writes the rows of the vault_devices table through the backend client. The list
 * methods share readNewestFirst(), which pages through a query in a fixed order, so callers may
 * take the first record as the newest. Finding this device joins two sources: the row with its
 * name and the public key kept in local storage. Registration builds on that lookup and adds a row
 * waiting for approval; approval then changes that row by its id. The methods that act for the
 * signed-in user throw when there is none.
 */
#include "services/vault/vault_device_registry_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "platform/platform.h"
#include "services/vault/vault_device_key_service.h"
#include "services/vault/vault_errors.h"

#include <QJsonObject>
#include <QJsonValue>

namespace {

const QString kVaultDevicesTable = QStringLiteral("vault_devices");
// Both the reads and the insert ask for this same list, so VaultDeviceRecord::fromMap() gets rows
// of one shape whichever method it is called from.
const QString kColumns = QStringLiteral(
    "id,company_id,user_id,device_name,public_key,platform,approved,revoked,approved_by,approved_at,revoked_at,"
    "revoked_by,created_at");

QString registryUserId(BackendClient &client)
{
    const std::optional<User> user = client.currentUser();
    if (!user)
        throw AppException(vault_texts::notSignedIn());
    return user->id;
}

QList<VaultDeviceRecord> recordsOf(const QList<QJsonObject> &rows)
{
    QList<VaultDeviceRecord> records;
    records.reserve(rows.size());
    for (const QJsonObject &row : rows)
        records.append(VaultDeviceRecord::fromMap(row));
    return records;
}

// Every row of `query`, newest first, in pages ordered down to the id.
QCoro::Task<QList<VaultDeviceRecord>> readNewestFirst(PostgrestBuilder query)
{
    // The id breaks ties between rows with the same created_at. Without it, equal rows could
    // change places between two page requests, and one could be read twice while another is
    // missed. Rows without a date come last, so they do not pass for the newest.
    PostgrestBuilder ordered =
        query.order(QStringLiteral("created_at"), Order::Descending, Nulls::Last).order(QStringLiteral("id"));
    auto reading = readPaged(std::move(ordered), VaultDeviceRegistryService::kPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return recordsOf(rows);
}

} // namespace

// The client is held by reference and must outlive the service.
VaultDeviceRegistryService::VaultDeviceRegistryService(BackendClient &client, SecureStorage *storage)
    : m_client(client)
    , m_storage(storage ? storage : &Platform::secureStorage())
{}

QCoro::Task<QList<VaultDeviceRecord>> VaultDeviceRegistryService::getCompanyDevices(QString companyId)
{
    auto reading =
        readNewestFirst(m_client.from(kVaultDevicesTable).select(kColumns).eq(QStringLiteral("company_id"), companyId));
    const QList<VaultDeviceRecord> devices = co_await std::move(reading);
    co_return devices;
}

QCoro::Task<QList<VaultDeviceRecord>> VaultDeviceRegistryService::getUserDevices(QString companyId, QString userId)
{
    auto reading = readNewestFirst(m_client.from(kVaultDevicesTable)
                                       .select(kColumns)
                                       .eq(QStringLiteral("company_id"), companyId)
                                       .eq(QStringLiteral("user_id"), userId));
    const QList<VaultDeviceRecord> devices = co_await std::move(reading);
    co_return devices;
}

QCoro::Task<std::optional<VaultDeviceRecord>> VaultDeviceRegistryService::getCurrentDevice(QString companyId,
                                                                                           QString deviceName)
{
    const QString userId = registryUserId(m_client);
    // Revoked rows are not filtered out: a device revoked and not registered again is still found,
    // and the caller has to look at revoked().
    auto reading = m_client.from(kVaultDevicesTable)
                       .select(kColumns)
                       .eq(QStringLiteral("company_id"), companyId)
                       .eq(QStringLiteral("user_id"), userId)
                       .eq(QStringLiteral("device_name"), deviceName)
                       .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                       .order(QStringLiteral("id"))
                       .limit(1)
                       .rows();
    const QList<QJsonObject> rows = co_await std::move(reading);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return VaultDeviceRecord::fromMap(rows.first());
}

// Looks up the row by name first, then the local key, and searches by key only when the two
// disagree or no row has the name. This never creates a key pair; it reads the stored public text
// if there is one.
QCoro::Task<std::optional<VaultDeviceRecord>> VaultDeviceRegistryService::resolveCurrentDevice(QString companyId,
                                                                                               QString deviceName)
{
    BackendClient *client = &m_client;
    const QString userId = registryUserId(*client);
    auto readingByName = getCurrentDevice(companyId, deviceName);
    const std::optional<VaultDeviceRecord> byName = co_await std::move(readingByName);
    VaultDeviceKeyService keys(m_storage);
    auto readingKey = keys.getExistingPublicKeyBase64(companyId, userId);
    const std::optional<QString> localKey = co_await std::move(readingKey);
    // Without a local key the name is all there is to go by, and a named row that carries the
    // local key needs no second query. The result may be empty or revoked.
    if (!localKey || (byName && byName->publicKey() == *localKey))
        co_return byName;
    // The key proves the row belongs to this device's storage; the name alone does not.
    auto reading = readNewestFirst(client->from(kVaultDevicesTable)
                                       .select(kColumns)
                                       .eq(QStringLiteral("company_id"), companyId)
                                       .eq(QStringLiteral("user_id"), userId)
                                       .eq(QStringLiteral("public_key"), *localKey));
    const QList<VaultDeviceRecord> byKey = co_await std::move(reading);
    // No row carries the local key, so the named row is returned although its key differs. Callers
    // that need the key to match must compare it themselves, as registerCurrentDevice() does.
    if (byKey.isEmpty())
        co_return byName;
    // One key can have several rows. The order of preference is approved and live, then live but
    // pending, then the newest revoked. With rows revoked, pending, approved from newest to
    // oldest, the oldest is returned because it is the one that is approved.
    for (const VaultDeviceRecord &record : byKey) {
        if (record.approved() && !record.revoked())
            co_return record;
    }
    for (const VaultDeviceRecord &record : byKey) {
        if (!record.revoked())
            co_return record;
    }
    co_return byKey.first();
}

QCoro::Task<VaultDeviceRecord> VaultDeviceRegistryService::registerCurrentDevice(QString companyId, QString deviceName)
{
    BackendClient *client = &m_client;
    const QString userId = registryUserId(*client);
    VaultDeviceKeyService keys(m_storage);
    // The key comes before the lookup: this call creates the pair if needed, so
    // resolveCurrentDevice() finds a local key to search by.
    auto gettingKey = keys.getPublicKeyBase64(companyId, userId);
    const QString publicKey = co_await std::move(gettingKey);
    auto resolving = resolveCurrentDevice(companyId, deviceName);
    const std::optional<VaultDeviceRecord> current = co_await std::move(resolving);
    // A row found by name alone may hold another key, and a revoked row must not be taken up
    // again. Either case falls through to a new row, so a revoked device registers again under its
    // unchanged key and waits for approval.
    if (current && current->publicKey() == publicKey && !current->revoked())
        co_return *current;
    const QJsonObject row{
        {QStringLiteral("company_id"), companyId},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("device_name"), deviceName},
        {QStringLiteral("public_key"), publicKey},
        {QStringLiteral("platform"), QStringLiteral("windows")},
        {QStringLiteral("approved"), false},
        {QStringLiteral("revoked"), false},
    };
    // The insert returns the stored row, so the record includes columns that are not sent here,
    // such as id and created_at.
    auto inserting = client->from(kVaultDevicesTable).insert(row).select(kColumns).single();
    const QJsonObject inserted = co_await std::move(inserting);
    co_return VaultDeviceRecord::fromMap(inserted);
}

// The approval's time is the database's: its guard stamps it when the row turns approved.
QCoro::Task<> VaultDeviceRegistryService::approveDevice(QString companyId, QString deviceId)
{
    const QString userId = registryUserId(m_client);
    // The revocation columns are set to JSON null, which clears them; left out of the update, they
    // would keep their old values on a row that was revoked before. The approver is the signed-in
    // user.
    const QJsonObject values{
        {QStringLiteral("approved"), true},
        {QStringLiteral("revoked"), false},
        {QStringLiteral("approved_by"), userId},
        {QStringLiteral("revoked_at"), QJsonValue()},
        {QStringLiteral("revoked_by"), QJsonValue()},
    };
    // Both id and company must match, so an id from another company changes nothing. Selecting the
    // id makes the update report the rows it touched; an update that matches none is not an error
    // by itself, hence the check below.
    auto updating = m_client.from(kVaultDevicesTable)
                        .update(values)
                        .eq(QStringLiteral("id"), deviceId)
                        .eq(QStringLiteral("company_id"), companyId)
                        .select(QStringLiteral("id"))
                        .rows();
    const QList<QJsonObject> touched = co_await std::move(updating);
    if (touched.isEmpty())
        throw AppException(vault_texts::deviceNotWritten());
}
