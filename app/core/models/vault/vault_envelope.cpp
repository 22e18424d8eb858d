#include "models/vault/vault_envelope.h"

#include "models/common/model_fields.h"

using namespace model_fields;

VaultEnvelope VaultEnvelope::fromMap(const QJsonObject &row)
{
    return VaultEnvelope{
        .ephemeralPublicKey = requireString(row, QStringLiteral("ephemeral_public_key")),
        .encryptedCompanyKey = requireString(row, QStringLiteral("encrypted_company_key")),
        .nonce = requireString(row, QStringLiteral("nonce")),
        .mac = requireString(row, QStringLiteral("mac")),
    };
}
