#pragma once

#include "models/vault/vault_envelope.h"
#include "secure_buffer.h"

#include <QString>

#include <qcoro/qcorotask.h>

class SecureStorage;

// Draws company vault keys and seals them to devices; opens this device's envelopes.
class VaultEnvelopeService final
{
public:
    // `storage` defaults to Platform::secureStorage().
    explicit VaultEnvelopeService(SecureStorage *storage = nullptr);

    static morvane::safe::SecureBuffer generateCompanyVaultKey();
    static VaultEnvelope createEnvelopeForDevice(const morvane::safe::SecureBuffer &companyKey,
                                                 const QString &devicePublicKey);
    // Opens with this device's key pair for the company and user; never creates a pair: without
    // one, "Vault non autorizzato su questo dispositivo.".
    QCoro::Task<morvane::safe::SecureBuffer> openEnvelope(QString companyId, QString userId, VaultEnvelope envelope);

private:
    SecureStorage *m_storage;
};
