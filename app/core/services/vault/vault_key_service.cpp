/*
 * Looks up a company's version 1 vault key in secure storage and decodes the stored text into a
 * key buffer, reading the store afresh on each call.
 */
#include "services/vault/vault_key_service.h"

#include "platform/platform.h"
#include "platform/secure_storage.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_errors.h"
#include "services/vault/vault_storage_names.h"

using morvane::safe::SecureBuffer;

VaultKeyService::VaultKeyService(SecureStorage *storage)
    : m_storage(storage ? storage : &Platform::secureStorage())
{}

QCoro::Task<std::optional<SecureBuffer>> VaultKeyService::getKey(QString companyId)
{
    auto reading = m_storage->read(vault_storage::legacyKey(companyId));
    const std::optional<QString> stored = co_await std::move(reading);
    // A missing entry and an empty one both count as no key, so only non-empty text reaches the
    // decoding.
    if (!stored || stored->isEmpty())
        co_return std::nullopt;
    SecureBuffer key = vault_cipher::decodeKey(*stored, vault_cipher::kKeySize, vault_texts::malformedStoredKey());
    co_return std::optional<SecureBuffer>(std::move(key));
}
