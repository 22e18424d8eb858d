/*
 * Obtains the company's shared vault key for the current device, and creates, shares and replaces
 * it. A copy is cached in secure storage for each user and company together with its version, and
 * it counts only while that version equals the server's and the device is approved and not
 * revoked; otherwise the device's own envelope is opened and cached again. requireKeyAt applies
 * this rule for reading, authorising and revoking, while initializeOwnerVault has its own path
 * because it may have to create the first key. Server writes come before the matching cache write,
 * so the cache does not run ahead of the server.
 */
#include "services/vault/vault_company_key_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/audit/audit_event_type.h"
#include "models/vault/vault_envelope.h"
#include "platform/platform.h"
#include "platform/secure_storage.h"
#include "services/company/audit_service.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_device_registry_service.h"
#include "services/vault/vault_envelope_service.h"
#include "services/vault/vault_errors.h"
#include "services/vault/vault_storage_names.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

using morvane::safe::SecureBuffer;

// The key together with the server version it was accepted at, so a caller can notice that the
// version moved while it was working.
struct VaultCompanyKeyService::HeldKey
{
    SecureBuffer key;
    int version = 1;
};

namespace {

const QString kEnvelopes = QStringLiteral("vault_key_envelopes");
// key_version must stay in this list: versionOf reads a column that was not selected as 1, and an
// envelope of any version would then pass for version 1.
const QString kEnvelopeColumns =
    QStringLiteral("id,company_id,device_id,key_version,ephemeral_public_key,encrypted_company_key,nonce,mac");

// Asks the client anew at each call instead of remembering the user, so a sign-out during an
// earlier co_await is noticed. The caller chooses the text of the failure.
QString signedInUser(BackendClient &client, const QString &failure)
{
    const std::optional<User> user = client.currentUser();
    if (!user)
        throw AppException(failure);
    return user->id;
}

// A key version column: null or missing counts as 1, a number is truncated.
int versionOf(const QJsonValue &value)
{
    // A text such as "3" is no number in JSON either and so also gives 1.
    if (!value.isDouble())
        return 1;
    // Truncation goes towards zero: 2.9 gives 2.
    return static_cast<int>(std::trunc(value.toDouble()));
}

// False for a missing row too, so callers need no separate check before they reach for the row's
// id.
bool live(const std::optional<VaultDeviceRecord> &row)
{
    return row && row->approved() && !row->revoked();
}

// Only the sealed parts. Callers add the device, version and author, and the company where the row
// is written directly; the rotation passes the company as a parameter of its own.
QJsonObject envelopeColumns(const VaultEnvelope &envelope)
{
    return QJsonObject{
        {QStringLiteral("ephemeral_public_key"), envelope.ephemeralPublicKey},
        {QStringLiteral("encrypted_company_key"), envelope.encryptedCompanyKey},
        {QStringLiteral("nonce"), envelope.nonce},
        {QStringLiteral("mac"), envelope.mac},
    };
}

// An approved device anywhere in the company means the vault was started.
QCoro::Task<bool> vaultStarted(BackendClient *client, QString companyId)
{
    auto reading = client->from(QStringLiteral("vault_devices"))
                       .select(QStringLiteral("id"))
                       .eq(QStringLiteral("company_id"), companyId)
                       .eq(QStringLiteral("approved"), true)
                       .eq(QStringLiteral("revoked"), false)
                       .limit(1)
                       .rows();
    const QList<QJsonObject> live = co_await std::move(reading);
    co_return !live.isEmpty();
}

// Envelopes are upserted on company_id and device_id, so this pair names at most one row. The
// version is not filtered here; callers compare it with the server's.
QCoro::Task<std::optional<QJsonObject>> readOwnEnvelope(BackendClient *client, QString companyId, QString deviceId)
{
    auto reading = client->from(kEnvelopes)
                       .select(kEnvelopeColumns)
                       .eq(QStringLiteral("company_id"), companyId)
                       .eq(QStringLiteral("device_id"), deviceId)
                       .maybeSingle();
    std::optional<QJsonObject> row = co_await std::move(reading);
    co_return row;
}

// The companies for which this user has had a key cached, stored as a JSON array of ids. It is
// what lets clearUserCaches find entries whose names depend on the company.
QCoro::Task<QStringList> readIndex(SecureStorage *storage, QString userId)
{
    auto reading = storage->read(vault_storage::cacheIndex(userId));
    const std::optional<QString> stored = co_await std::move(reading);
    QStringList companies;
    if (stored) {
        // Text that is not a JSON array gives an empty list instead of a failure, and elements
        // that are not strings are skipped: ["a",7,"b"] yields a and b.
        for (const QJsonValue &value : QJsonDocument::fromJson(stored->toUtf8()).array()) {
            if (value.isString())
                companies.append(value.toString());
        }
    }
    co_return companies;
}

} // namespace

VaultCompanyKeyService::VaultCompanyKeyService(BackendClient &client, SecureStorage *storage)
    : m_client(client)
    , m_storage(storage ? storage : &Platform::secureStorage())
{}

// A company without a state row counts as version 1, the same default versionOf gives an empty
// column, so a vault that is just starting and its first envelope agree.
QCoro::Task<int> VaultCompanyKeyService::getServerKeyVersion(QString companyId)
{
    auto reading = m_client.from(QStringLiteral("vault_key_state"))
                       .select(QStringLiteral("key_version"))
                       .eq(QStringLiteral("company_id"), companyId)
                       .maybeSingle();
    const std::optional<QJsonObject> row = co_await std::move(reading);
    co_return row ? versionOf(row->value(QStringLiteral("key_version"))) : 1;
}

// Tells nothing about whether the key is still current: callers must compare getCachedKeyVersion
// with the server's version before they use it.
QCoro::Task<std::optional<SecureBuffer>> VaultCompanyKeyService::getCachedKey(QString companyId, QString userId)
{
    auto reading = m_storage->read(vault_storage::cachedKey(companyId, userId));
    const std::optional<QString> stored = co_await std::move(reading);
    if (!stored || stored->isEmpty())
        co_return std::nullopt;
    try {
        SecureBuffer key = vault_cipher::decodeKey(*stored, vault_cipher::kKeySize, vault_texts::malformedStoredKey());
        co_return std::optional<SecureBuffer>(std::move(key));
    } catch (const FormatException &) {
        // A cache that is no key serves nothing; the envelope is read instead.
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<int>> VaultCompanyKeyService::getCachedKeyVersion(QString companyId, QString userId)
{
    auto reading = m_storage->read(vault_storage::cachedVersion(companyId, userId));
    const std::optional<QString> stored = co_await std::move(reading);
    if (!stored)
        co_return std::nullopt;
    bool ok = false;
    const int version = stored->toInt(&ok, 10);
    // "2" gives 2, while "2a" and an empty text give nothing. An empty optional never equals the
    // server's version, so a damaged entry makes the cache count as stale.
    if (!ok)
        co_return std::nullopt;
    co_return version;
}

// Three separate writes that can stop half-way, so their order matters: index, key, version.
QCoro::Task<> VaultCompanyKeyService::cacheKey(QString companyId, QString userId, const SecureBuffer &key, int version)
{
    SecureStorage *storage = m_storage;
    // Encoded before the first co_await: `key` is a reference into the caller's data and is not
    // touched once this coroutine has been suspended.
    const QString encoded = vault_cipher::encode({key.data(), key.size()});
    // The index first, so a clean-up always finds what it must remove.
    auto readingIndex = readIndex(storage, userId);
    QStringList companies = co_await std::move(readingIndex);
    if (!companies.contains(companyId)) {
        companies.append(companyId);
        const QString index =
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(companies)).toJson(QJsonDocument::Compact));
        auto writingIndex = storage->write(vault_storage::cacheIndex(userId), index);
        co_await std::move(writingIndex);
    }
    // The key goes before its version. When the version moves from 3 to 4 and the second write
    // fails, the new key stands beside 3 and is refused against the server's 4; in the opposite
    // order the old key would stand beside 4 and be taken for the current one.
    auto writingKey = storage->write(vault_storage::cachedKey(companyId, userId), encoded);
    co_await std::move(writingKey);
    auto writingVersion = storage->write(vault_storage::cachedVersion(companyId, userId), QString::number(version));
    co_await std::move(writingVersion);
}

// The company stays in the index, so clearUserCaches will still visit it. If only the first
// removal succeeds, a version without a key is left, which requireKeyAt treats as no cache.
QCoro::Task<> VaultCompanyKeyService::clearCachedKey(QString companyId, QString userId)
{
    SecureStorage *storage = m_storage;
    auto removingKey = storage->remove(vault_storage::cachedKey(companyId, userId));
    co_await std::move(removingKey);
    auto removingVersion = storage->remove(vault_storage::cachedVersion(companyId, userId));
    co_await std::move(removingVersion);
}

// Works on the storage alone, without a service object, a client or a signed-in user, so it can
// run while a session is ending.
QCoro::Task<> VaultCompanyKeyService::clearUserCaches(SecureStorage *storage, QString userId)
{
    auto readingIndex = readIndex(storage, userId);
    const QStringList companies = co_await std::move(readingIndex);
    for (const QString &companyId : companies) {
        auto removingKey = storage->remove(vault_storage::cachedKey(companyId, userId));
        co_await std::move(removingKey);
        auto removingVersion = storage->remove(vault_storage::cachedVersion(companyId, userId));
        co_await std::move(removingVersion);
    }
    // The index goes last: when a removal above fails, it still lists the companies and a later
    // clean-up can try again.
    auto removingIndex = storage->remove(vault_storage::cacheIndex(userId));
    co_await std::move(removingIndex);
}

// The gate in front of each use of an existing key. It gathers the server's version, the cached
// pair and the device's row, then serves the cache, or opens the envelope, or throws
// VaultNotAuthorised. It can change the cache even when the caller only wants to read.
QCoro::Task<VaultCompanyKeyService::HeldKey> VaultCompanyKeyService::requireKeyAt(QString companyId, QString deviceName)
{
    const QString userId = signedInUser(m_client, vault_texts::notSignedIn());
    auto readingVersion = getServerKeyVersion(companyId);
    const int serverVersion = co_await std::move(readingVersion);
    auto readingCachedVersion = getCachedKeyVersion(companyId, userId);
    const std::optional<int> cachedVersion = co_await std::move(readingCachedVersion);
    auto readingCached = getCachedKey(companyId, userId);
    std::optional<SecureBuffer> cached = co_await std::move(readingCached);
    VaultDeviceRegistryService registry(m_client, m_storage);
    auto resolving = registry.resolveCurrentDevice(companyId, deviceName);
    const std::optional<VaultDeviceRecord> row = co_await std::move(resolving);
    // All three must hold. A cached version 2 against a server at 3 means the key was replaced
    // since, and a current key is still refused on a device that is no longer approved.
    if (live(row) && cached && cachedVersion == serverVersion)
        co_return HeldKey{std::move(*cached), serverVersion};
    // Also reached when the device has lost its approval, so a revoked device drops its stored key
    // at the next request.
    auto clearing = clearCachedKey(companyId, userId);
    co_await std::move(clearing);
    // Without a live row the envelope is not even tried and the throw below follows.
    if (live(row)) {
        auto unlocking = unlockFromEnvelope(companyId, deviceName);
        std::optional<SecureBuffer> opened = co_await std::move(unlocking);
        if (opened)
            co_return HeldKey{std::move(*opened), serverVersion};
    }
    throw VaultNotAuthorised();
}

QCoro::Task<SecureBuffer> VaultCompanyKeyService::requireCompanyKey(QString companyId, QString deviceName)
{
    auto requiring = requireKeyAt(companyId, deviceName);
    HeldKey held = co_await std::move(requiring);
    // Moved out of the pair, so the key is handed over and not duplicated; the version is dropped.
    SecureBuffer key = std::move(held.key);
    co_return key;
}

// Goes through the same steps as a real request for the key, so Ready means that the key was
// obtained, and was cached if it came from the envelope.
QCoro::Task<VaultReadiness> VaultCompanyKeyService::readiness(QString companyId, QString deviceName)
{
    auto starting = vaultStarted(&m_client, companyId);
    // Asked first, because requireKeyAt would answer a vault that nobody has started with
    // VaultNotAuthorised, the same as for a device that is waiting for approval.
    if (!co_await std::move(starting))
        co_return VaultReadiness::NotSetUp;
    VaultReadiness readiness = VaultReadiness::Ready;
    // Only the two failures below mean a lack of access; others, such as a failed request, go on
    // to the caller and are not reported as a missing authorisation.
    try {
        auto requiring = requireKeyAt(companyId, deviceName);
        co_await std::move(requiring);
    } catch (const VaultNotAuthorised &) {
        readiness = VaultReadiness::NotAuthorised;
    } catch (const VaultAuthenticationFailure &) {
        // An envelope this device's key does not open is no key either.
        readiness = VaultReadiness::NotAuthorised;
    }
    co_return readiness;
}

// Gives nothing when the device is not live or has no envelope at the server's version, but throws
// when the envelope is there and does not open. readiness relies on this difference, as it catches
// the authentication failure separately.
QCoro::Task<std::optional<SecureBuffer>> VaultCompanyKeyService::unlockFromEnvelope(QString companyId,
                                                                                    QString deviceName)
{
    BackendClient *client = &m_client;
    SecureStorage *storage = m_storage;
    const QString userId = signedInUser(*client, vault_texts::notSignedIn());
    VaultDeviceRegistryService registry(*client, storage);
    auto resolving = registry.resolveCurrentDevice(companyId, deviceName);
    const std::optional<VaultDeviceRecord> row = co_await std::move(resolving);
    if (!live(row))
        co_return std::nullopt;
    auto readingVersion = getServerKeyVersion(companyId);
    const int serverVersion = co_await std::move(readingVersion);
    auto readingEnvelope = readOwnEnvelope(client, companyId, row->id());
    const std::optional<QJsonObject> envelopeRow = co_await std::move(readingEnvelope);
    // After a rotation to 3, an envelope still at 2 holds the replaced key. Opening and caching it
    // under 3 would let a wrong key pass for the current one.
    if (!envelopeRow || versionOf(envelopeRow->value(QStringLiteral("key_version"))) != serverVersion)
        co_return std::nullopt;
    VaultEnvelopeService envelopes(storage);
    auto opening = envelopes.openEnvelope(companyId, userId, VaultEnvelope::fromMap(*envelopeRow));
    SecureBuffer key = co_await std::move(opening);
    // Stored with the version that was just compared, so the next requireKeyAt is served without
    // opening the envelope.
    auto caching = cacheKey(companyId, userId, key, serverVersion);
    co_await std::move(caching);
    co_return std::optional<SecureBuffer>(std::move(key));
}

// Ends in one of four ways: the current cached key, the key from this device's own envelope, a
// newly created key, or an exception. An existing key is replaced only after a reset, which is
// asked for only when the company has no active entries. Calling it again after success returns
// the same key.
QCoro::Task<SecureBuffer> VaultCompanyKeyService::initializeOwnerVault(QString companyId, QString deviceName)
{
    BackendClient *client = &m_client;
    SecureStorage *storage = m_storage;
    VaultDeviceRegistryService registry(*client, storage);
    // The reset leaves the company without envelopes, so one restart suffices; a second finding
    // of other devices' envelopes means someone initialised in between.
    for (int attempt = 0;; ++attempt) {
        const QString userId = signedInUser(*client, vault_texts::notSignedIn());
        auto readingVersion = getServerKeyVersion(companyId);
        const int serverVersion = co_await std::move(readingVersion);
        auto readingCached = getCachedKey(companyId, userId);
        std::optional<SecureBuffer> cached = co_await std::move(readingCached);
        auto readingCachedVersion = getCachedKeyVersion(companyId, userId);
        const std::optional<int> cachedVersion = co_await std::move(readingCachedVersion);
        // The device's row is read only when the cached version matches, and a return from here
        // writes nothing to the server.
        if (cached && cachedVersion == serverVersion) {
            auto resolving = registry.resolveCurrentDevice(companyId, deviceName);
            const std::optional<VaultDeviceRecord> current = co_await std::move(resolving);
            if (live(current)) {
                SecureBuffer key = std::move(*cached);
                co_return key;
            }
        }
        // Either half alone is removed too: a version without a key, or a key without a version,
        // is of no use to the steps below.
        if (cached || cachedVersion) {
            auto clearing = clearCachedKey(companyId, userId);
            co_await std::move(clearing);
        }
        // The envelope lookup needs the row's id, and creating an envelope needs its public key,
        // so the registration comes before both.
        auto registering = registry.registerCurrentDevice(companyId, deviceName);
        const VaultDeviceRecord row = co_await std::move(registering);
        auto readingEnvelope = readOwnEnvelope(client, companyId, row.id());
        const std::optional<QJsonObject> envelopeRow = co_await std::move(readingEnvelope);

        if (envelopeRow) {
            // Having an envelope is not enough: a device that was revoked or never approved stops
            // here, before its envelope is opened.
            if (!row.approved() || row.revoked())
                throw AppException(vault_texts::deviceNotAuthorised());
            const int envelopeVersion = versionOf(envelopeRow->value(QStringLiteral("key_version")));
            // An outdated envelope does not lead to a new key, as others may hold the current one.
            // This device needs an envelope at the current version from a device that has the key,
            // through authorizeDevice.
            if (envelopeVersion != serverVersion)
                throw AppException(vault_texts::staleEnvelope());
            VaultEnvelopeService envelopes(storage);
            auto opening = envelopes.openEnvelope(companyId, userId, VaultEnvelope::fromMap(*envelopeRow));
            SecureBuffer key = co_await std::move(opening);
            auto caching = cacheKey(companyId, userId, key, envelopeVersion);
            co_await std::move(caching);
            co_return key;
        }

        auto readingAny = client->from(kEnvelopes)
                              .select(QStringLiteral("id"))
                              .eq(QStringLiteral("company_id"), companyId)
                              .limit(1)
                              .rows();
        // Reached only when this device has no envelope. A single row from another device is
        // enough to show that the company already has a key.
        const QList<QJsonObject> anyEnvelope = co_await std::move(readingAny);
        if (!anyEnvelope.isEmpty()) {
            auto readingEntries = client->from(QStringLiteral("vault_entries"))
                                      .select(QStringLiteral("id"))
                                      .eq(QStringLiteral("company_id"), companyId)
                                      .eq(QStringLiteral("active"), true)
                                      .limit(1)
                                      .rows();
            const QList<QJsonObject> activeEntries = co_await std::move(readingEntries);
            // Active entries are sealed under a key this device does not have, and a reset would
            // make them unreadable. On the first pass (attempt 0) an empty vault may be reset; if
            // envelopes turn up again at attempt 1, this throws, so the loop cannot go round for
            // ever.
            if (!activeEntries.isEmpty() || attempt > 0)
                throw AppException(vault_texts::alreadyInitialised());
            auto resetting = client
                                 ->rpc(QStringLiteral("reset_empty_vault_for_owner"),
                                       QJsonObject{{QStringLiteral("p_company_id"), companyId}})
                                 .execute();
            co_await std::move(resetting);
            // A key cached before the reset must not survive it, as the key that replaces it will
            // be a different one.
            auto clearing = clearCachedKey(companyId, userId);
            co_await std::move(clearing);
            // Starts over instead of falling through, so that the version, the device's row and
            // the envelopes are read as the reset left them.
            continue;
        }

        // No envelope at all: this device starts the vault at the server's version, so a key
        // discarded by a reset never matches again.
        if (!row.approved()) {
            // Approved before its envelope is inserted, the order authorizeDevice follows as well.
            auto approving = registry.approveDevice(companyId, row.id());
            co_await std::move(approving);
        }
        // Until the insert below succeeds this key exists only in memory. If that fails, nothing
        // has been encrypted with it and the next call makes another.
        SecureBuffer key = VaultEnvelopeService::generateCompanyVaultKey();
        const VaultEnvelope envelope = VaultEnvelopeService::createEnvelopeForDevice(key, row.publicKey());
        const QString author = signedInUser(*client, vault_texts::notSignedIn());
        QJsonObject envelopeValues = envelopeColumns(envelope);
        envelopeValues.insert(QStringLiteral("company_id"), companyId);
        envelopeValues.insert(QStringLiteral("device_id"), row.id());
        envelopeValues.insert(QStringLiteral("key_version"), serverVersion);
        envelopeValues.insert(QStringLiteral("created_by"), author);
        // A plain insert, not an upsert: the steps above found no envelope for the company, so
        // there should be none to replace.
        auto inserting = client->from(kEnvelopes).insert(envelopeValues).execute();
        co_await std::move(inserting);
        const QJsonObject state{{QStringLiteral("company_id"), companyId},
                                {QStringLiteral("key_version"), serverVersion},
                                {QStringLiteral("updated_by"), author}};
        // Creates the state row at the first start and keeps the version of one that exists. If
        // this fails, a repeated call reads the same version as before, finds the envelope just
        // inserted and opens it.
        auto upserting =
            client->from(QStringLiteral("vault_key_state")).upsert(state, QStringLiteral("company_id")).execute();
        co_await std::move(upserting);
        // Cached only after both server writes, so a start that failed leaves no local key that no
        // envelope holds.
        auto caching = cacheKey(companyId, userId, key, serverVersion);
        co_await std::move(caching);
        co_return key;
    }
}

// Shares the current key with another device. The calling device must be able to obtain the key
// itself, so a device without access cannot pass any on.
QCoro::Task<> VaultCompanyKeyService::authorizeDevice(QString companyId, VaultDeviceRecord device)
{
    if (device.revoked())
        throw AppException(vault_texts::deviceRevoked());
    BackendClient *client = &m_client;
    auto readingVersion = getServerKeyVersion(companyId);
    const int serverVersion = co_await std::move(readingVersion);
    VaultDeviceIdentityService identity(m_storage);
    auto naming = identity.getDeviceName();
    const QString deviceName = co_await std::move(naming);
    auto requiring = requireKeyAt(companyId, deviceName);
    const HeldKey held = co_await std::move(requiring);
    // If the version was read as 4 and another device rotated to 5 while the key was fetched, the
    // held key belongs to 5. Writing its envelope as version 4 would give the new device one that
    // unlockFromEnvelope refuses.
    if (held.version != serverVersion)
        throw AppException(vault_texts::staleKey());
    const QString author = signedInUser(*client, vault_texts::notSignedInKeys());
    // Approved first: the backend seals the company key only for an approved device.
    VaultDeviceRegistryService registry(*client, m_storage);
    // If a later step fails, the device is approved but has no envelope at this version, so it
    // still gets no key; repeating the call completes it.
    auto approving = registry.approveDevice(companyId, device.id());
    co_await std::move(approving);
    const VaultEnvelope envelope = VaultEnvelopeService::createEnvelopeForDevice(held.key, device.publicKey());
    QJsonObject values = envelopeColumns(envelope);
    values.insert(QStringLiteral("company_id"), companyId);
    values.insert(QStringLiteral("device_id"), device.id());
    values.insert(QStringLiteral("key_version"), serverVersion);
    values.insert(QStringLiteral("created_by"), author);
    // Replaces an envelope the device already has, which brings a device left at an earlier
    // version up to the current one.
    auto upserting = client->from(kEnvelopes).upsert(values, QStringLiteral("company_id,device_id")).execute();
    co_await std::move(upserting);
    AuditService audit(*client);
    // Recorded after the envelope is stored, so the entry stands for an authorisation that was
    // completed.
    auto logging =
        audit.log(companyId, QString(audit_entity_type::vaultDevice), QString(audit_event_type::deviceApprove),
                  device.id(), device.deviceName(), QJsonObject{{QStringLiteral("key_version"), serverVersion}});
    co_await std::move(logging);
}

// Revoking changes the key, because the device may still hold the old one. Each version-2 entry is
// opened with the old key and sealed again under a new one, the remaining devices get new
// envelopes, and a single server call hands everything over. Up to that call nothing on the server
// has been replaced, so a failure before it leaves the vault under its old key.
QCoro::Task<> VaultCompanyKeyService::revokeAuthorizedDevice(QString companyId, VaultDeviceRecord device)
{
    // Returning quietly makes a repeated request harmless: it does not cause a second rotation.
    if (device.revoked())
        co_return;
    BackendClient *client = &m_client;
    SecureStorage *storage = m_storage;
    VaultDeviceIdentityService identity(storage);
    auto naming = identity.getDeviceName();
    const QString deviceName = co_await std::move(naming);
    auto requiring = requireKeyAt(companyId, deviceName);
    const HeldKey held = co_await std::move(requiring);
    const QString userId = signedInUser(*client, vault_texts::notSignedInKeys());
    auto readingCachedVersion = getCachedKeyVersion(companyId, userId);
    const std::optional<int> cachedVersion = co_await std::move(readingCachedVersion);
    // Read again after the key was obtained, so a rotation that finished in the meantime shows up
    // here. With 4 held and cached but 5 on the server, the call stops before it opens entries
    // with the wrong key.
    auto readingVersion = getServerKeyVersion(companyId);
    const int serverVersion = co_await std::move(readingVersion);
    if (!cachedVersion || *cachedVersion != serverVersion || held.version != serverVersion)
        throw AppException(vault_texts::staleKey());

    VaultDeviceRegistryService registry(*client, storage);
    auto listing = registry.getCompanyDevices(companyId);
    const QList<VaultDeviceRecord> devices = co_await std::move(listing);
    QList<VaultDeviceRecord> remaining;
    for (const VaultDeviceRecord &other : devices) {
        // Leaves out the device being revoked and those that are waiting or were revoked earlier;
        // each device in this list receives the new key.
        if (other.id() != device.id() && other.approved() && !other.revoked())
            remaining.append(other);
    }
    // With nobody left to seal for, the new key would exist in no envelope and the entries sealed
    // under it would be lost.
    if (remaining.isEmpty())
        throw AppException(vault_texts::lastDevice());

    const SecureBuffer newKey = VaultEnvelopeService::generateCompanyVaultKey();
    // Every version-2 code, inactive ones too: a code left under the old key could never be
    // read again once the key is gone. The backend refuses any other set.
    PostgrestBuilder entriesQuery = client->from(QStringLiteral("vault_entries"))
                                        .select(QStringLiteral("id,encrypted_value,nonce,mac"))
                                        .eq(QStringLiteral("company_id"), companyId)
                                        .eq(QStringLiteral("encryption_version"), 2)
                                        .order(QStringLiteral("id"));
    // The query is sorted by id because paging needs a fixed order: without one, a row could be
    // missed or appear twice between pages.
    auto readingEntries = readPaged(std::move(entriesQuery), kPageSize);
    const QList<QJsonObject> rows = co_await std::move(readingEntries);
    QJsonArray entries;
    for (const QJsonObject &row : rows) {
        // Opened as bytes and not through openValue, so the content is sealed again exactly as it
        // was and the plain bytes stay in SecureBuffers. An entry that does not verify throws here
        // and ends the whole rotation before anything is sent.
        const SecureBuffer plain = vault_cipher::openBytes(
            {held.key.data(), held.key.size()}, row.value(QStringLiteral("encrypted_value")).toString(),
            row.value(QStringLiteral("nonce")).toString(), row.value(QStringLiteral("mac")).toString());
        // Each entry needs its own nonce, since all of them are sealed under the same new key. The
        // 12 must equal kGcmNonceSize, the only length openBytes accepts.
        const SecureBuffer nonce = vault_cipher::randomBytes(12);
        const VaultEncryptedValue sealed = vault_cipher::sealBytes(
            {newKey.data(), newKey.size()}, {plain.data(), plain.size()}, {nonce.data(), nonce.size()});
        entries.append(QJsonObject{{QStringLiteral("id"), row.value(QStringLiteral("id"))},
                                   {QStringLiteral("encrypted_value"), sealed.encryptedValue},
                                   {QStringLiteral("nonce"), sealed.nonce},
                                   {QStringLiteral("mac"), sealed.mac}});
    }

    const QString author = signedInUser(*client, vault_texts::notSignedInKeys());
    // A rotation moves the version by exactly one, for example from 4 to 5. Both numbers are sent,
    // so the request names the state it was prepared from.
    const int newVersion = serverVersion + 1;
    QJsonArray envelopes;
    // The envelopes carry the new version, so they match as soon as the server reports it; an
    // envelope left at 4 is then refused by unlockFromEnvelope.
    for (const VaultDeviceRecord &other : remaining) {
        QJsonObject values = envelopeColumns(VaultEnvelopeService::createEnvelopeForDevice(newKey, other.publicKey()));
        values.insert(QStringLiteral("device_id"), other.id());
        values.insert(QStringLiteral("key_version"), newVersion);
        values.insert(QStringLiteral("created_by"), author);
        envelopes.append(values);
    }
    const QJsonObject params{
        {QStringLiteral("p_company_id"), companyId},
        {QStringLiteral("p_revoked_device_id"), device.id()},
        {QStringLiteral("p_expected_old_version"), serverVersion},
        {QStringLiteral("p_new_version"), newVersion},
        {QStringLiteral("p_entries"), entries},
        {QStringLiteral("p_envelopes"), envelopes},
    };
    // Revocation, entries and envelopes travel in one request. As separate requests, a failure
    // between them could leave entries under a key that the remaining devices have no envelope
    // for.
    auto rotating = client->rpc(QStringLiteral("rotate_vault_company_key"), params).execute();
    co_await std::move(rotating);
    // Only after the server accepted the rotation: caching the new key as 5 before a refused call
    // would discard the key that the server, still at 4, expects.
    auto caching = cacheKey(companyId, userId, newKey, newVersion);
    co_await std::move(caching);
    AuditService audit(*client);
    // Both versions are recorded, which ties the entry to the rotation that this revocation
    // caused.
    auto logging = audit.log(companyId, QString(audit_entity_type::vaultDevice),
                             QString(audit_event_type::deviceRevokeRotate), device.id(), device.deviceName(),
                             QJsonObject{{QStringLiteral("old_key_version"), serverVersion},
                                         {QStringLiteral("new_key_version"), newVersion}});
    co_await std::move(logging);
}
