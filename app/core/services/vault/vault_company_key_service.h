#pragma once

#include "models/devices/vault_device_record.h"
#include "models/vault/vault_readiness.h"
#include "secure_buffer.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;
class SecureStorage;

// The company vault key: this device's cache of it, its envelopes, the vault's first
// initialisation, the approval of another device and the revocation that re-keys the vault.
// Every operation works for the signed-in user; the cache is that user's and serves only while
// this device's row is approved and not revoked and the cached version is the server's.
class VaultCompanyKeyService final
{
public:
    static constexpr int kPageSize = 1000;

    // `storage` defaults to Platform::secureStorage().
    explicit VaultCompanyKeyService(BackendClient &client, SecureStorage *storage = nullptr);

    // The company's key version; 1 without a state row.
    QCoro::Task<int> getServerKeyVersion(QString companyId);

    QCoro::Task<std::optional<morvane::safe::SecureBuffer>> getCachedKey(QString companyId, QString userId);
    // None when missing, empty or no decimal number.
    QCoro::Task<std::optional<int>> getCachedKeyVersion(QString companyId, QString userId);
    QCoro::Task<> cacheKey(QString companyId, QString userId, const morvane::safe::SecureBuffer &key, int version);
    QCoro::Task<> clearCachedKey(QString companyId, QString userId);
    // Removes every company key this user cached on this device (sign-out, another company).
    static QCoro::Task<> clearUserCaches(SecureStorage *storage, QString userId);

    // The key for this device, from the cache or this device's envelope; "Vault non autorizzato
    // su questo dispositivo." when neither serves.
    QCoro::Task<morvane::safe::SecureBuffer> requireCompanyKey(QString companyId, QString deviceName);
    // Whether the vault was started and this device can have its key (from the cache or the
    // envelope, which then fills the cache). Backend failures pass on.
    QCoro::Task<VaultReadiness> readiness(QString companyId, QString deviceName);
    // The key from this device's envelope at the server's version, cached; none when there is
    // no such envelope or this device's row is not approved or revoked.
    QCoro::Task<std::optional<morvane::safe::SecureBuffer>> unlockFromEnvelope(QString companyId, QString deviceName);
    // Starts the vault on this device for a vault administrator, or opens it again.
    QCoro::Task<morvane::safe::SecureBuffer> initializeOwnerVault(QString companyId, QString deviceName);
    // Seals the key to another device and approves it.
    QCoro::Task<> authorizeDevice(QString companyId, VaultDeviceRecord device);
    // Revokes a device: a new key, every version-2 code re-encrypted, envelopes for the approved
    // devices that remain, all applied by the backend in one step. An already revoked device:
    // nothing is written.
    QCoro::Task<> revokeAuthorizedDevice(QString companyId, VaultDeviceRecord device);

private:
    struct HeldKey;
    QCoro::Task<HeldKey> requireKeyAt(QString companyId, QString deviceName);

    BackendClient &m_client;
    SecureStorage *m_storage;
};
