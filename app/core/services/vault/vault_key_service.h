#pragma once

#include "secure_buffer.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class SecureStorage;

// The older per-company local key of encryption version 1, kept only on the device that wrote
// such rows. Nothing writes version 1 any more, so nothing creates this key either.
class VaultKeyService final
{
public:
    // `storage` defaults to Platform::secureStorage().
    explicit VaultKeyService(SecureStorage *storage = nullptr);

    // The stored 32-byte key; none when the entry is missing or empty. FormatException
    // "Chiave Vault salvata non valida." for a stored text that is no such key.
    QCoro::Task<std::optional<morvane::safe::SecureBuffer>> getKey(QString companyId);

private:
    SecureStorage *m_storage;
};
