#pragma once

#include "models/vault/vault_device_key_pair.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class SecureStorage;

// This device's X25519 key pair for one company and user, kept in secure storage: the clamped
// private key and the public key, each base64.
class VaultDeviceKeyService final
{
public:
    // `storage` defaults to Platform::secureStorage().
    explicit VaultDeviceKeyService(SecureStorage *storage = nullptr);

    // The stored pair, or a new one when either entry is missing or empty (first uses at once
    // share one creation). FormatException "Chiave Vault salvata non valida." for stored
    // entries that are no key or do not belong together.
    QCoro::Task<VaultDeviceKeyPair> getOrCreateKeyPair(QString companyId, QString userId);
    // The stored pair, never creating one.
    QCoro::Task<std::optional<VaultDeviceKeyPair>> getExistingKeyPair(QString companyId, QString userId);
    QCoro::Task<QString> getPublicKeyBase64(QString companyId, QString userId);
    QCoro::Task<bool> hasLocalKeyPair(QString companyId, QString userId);
    // The stored public key text when both entries are there, never creating a pair.
    QCoro::Task<std::optional<QString>> getExistingPublicKeyBase64(QString companyId, QString userId);

    // What two people compare before a device is approved: SHA-256 of the public key as 32
    // lower-case hexadecimal pairs joined by ":", as the password safe shows its keys. Empty for
    // a text that is no base64 key.
    static QString keyFingerprint(const QString &publicKeyBase64);

private:
    SecureStorage *m_storage;
};
