#pragma once

#include "models/vault/vault_encrypted_value.h"

#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;
class SecureStorage;

// Encrypts values under the company vault key (always version 2) and decrypts both versions.
// No key is kept between calls.
class VaultCryptoService final
{
public:
    static constexpr int kCompanyKeyVersion = 2;
    static constexpr int kLegacyVersion = 1;

    // `storage` defaults to Platform::secureStorage().
    explicit VaultCryptoService(BackendClient &client, SecureStorage *storage = nullptr);

    QCoro::Task<VaultEncryptedValue> encrypt(QString companyId, QString value);
    // Version 1 with this device's older local key, version 2 with the company key; a device
    // without the key gets "Vault non autorizzato su questo dispositivo.", any other version
    // "Versione di cifratura non supportata: " and the number.
    QCoro::Task<QString> decrypt(QString companyId, QString encryptedValue, int encryptionVersion, QString mac,
                                 QString nonce);

private:
    BackendClient &m_client;
    SecureStorage *m_storage;
};
