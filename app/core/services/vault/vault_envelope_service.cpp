/*
 * Creates company vault keys, seals them for a device and opens envelopes sealed for this one.
 * Sealing takes just the target's public key, so it needs no storage; opening needs the private
 * key that VaultDeviceKeyService keeps for the company and user.
 */
#include "services/vault/vault_envelope_service.h"

#include "platform/platform.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_device_key_service.h"
#include "services/vault/vault_errors.h"

using morvane::safe::SecureBuffer;

VaultEnvelopeService::VaultEnvelopeService(SecureStorage *storage)
    : m_storage(storage ? storage : &Platform::secureStorage())
{}

SecureBuffer VaultEnvelopeService::generateCompanyVaultKey()
{
    return vault_cipher::randomKey();
}

VaultEnvelope VaultEnvelopeService::createEnvelopeForDevice(const SecureBuffer &companyKey,
                                                            const QString &devicePublicKey)
{
    return vault_cipher::sealEnvelope({companyKey.data(), companyKey.size()}, devicePublicKey);
}

QCoro::Task<SecureBuffer> VaultEnvelopeService::openEnvelope(QString companyId, QString userId, VaultEnvelope envelope)
{
    VaultDeviceKeyService keys(m_storage);
    auto reading = keys.getExistingKeyPair(companyId, userId);
    const std::optional<VaultDeviceKeyPair> pair = co_await std::move(reading);
    // A missing pair is reported as a device without access. Stored texts that do not form a pair
    // fail earlier, with the FormatException from getExistingKeyPair().
    if (!pair)
        throw VaultNotAuthorised();
    SecureBuffer key = vault_cipher::openEnvelope({pair->privateKey().data(), pair->privateKey().size()}, envelope);
    co_return key;
}
