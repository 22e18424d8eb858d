/*
 * Seals and opens single vault values. Each call builds its own identity and key services over the
 * shared client and storage, awaits the key, uses it once and drops it with the coroutine frame.
 * Encryption takes only the company key, while decryption lets the version number passed with the
 * value choose the key; both versions then go through the same openValue call.
 */
#include "services/vault/vault_crypto_service.h"

#include "platform/platform.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_errors.h"
#include "services/vault/vault_key_service.h"

using morvane::safe::SecureBuffer;

VaultCryptoService::VaultCryptoService(BackendClient &client, SecureStorage *storage)
    : m_client(client)
    , m_storage(storage ? storage : &Platform::secureStorage())
{}

QCoro::Task<VaultEncryptedValue> VaultCryptoService::encrypt(QString companyId, QString value)
{
    VaultDeviceIdentityService identity(m_storage);
    auto naming = identity.getDeviceName();
    const QString deviceName = co_await std::move(naming);
    VaultCompanyKeyService keys(m_client, m_storage);
    auto requiring = keys.requireCompanyKey(companyId, deviceName);
    const SecureBuffer key = co_await std::move(requiring);
    co_return vault_cipher::sealValue({key.data(), key.size()}, value);
}

QCoro::Task<QString> VaultCryptoService::decrypt(QString companyId, QString encryptedValue, int encryptionVersion,
                                                 QString mac, QString nonce)
{
    // Each branch either fills this or throws, so the dereference before openValue has a key.
    std::optional<SecureBuffer> key;
    if (encryptionVersion == kLegacyVersion) {
        VaultKeyService legacy(m_storage);
        auto reading = legacy.getKey(companyId);
        key = co_await std::move(reading);
        // A missing legacy key arrives as an empty optional, whereas requireCompanyKey throws by
        // itself, so only this branch checks.
        if (!key)
            throw VaultNotAuthorised();
    } else if (encryptionVersion == kCompanyKeyVersion) {
        VaultDeviceIdentityService identity(m_storage);
        auto naming = identity.getDeviceName();
        const QString deviceName = co_await std::move(naming);
        VaultCompanyKeyService keys(m_client, m_storage);
        auto requiring = keys.requireCompanyKey(companyId, deviceName);
        key = co_await std::move(requiring);
    } else {
        // Version 0 or 3, for example, ends here before storage or the backend is asked for a key.
        throw AppException(vault_texts::unsupportedVersion(encryptionVersion));
    }
    const QString plain = vault_cipher::openValue({key->data(), key->size()}, encryptedValue, nonce, mac);
    co_return plain;
}
