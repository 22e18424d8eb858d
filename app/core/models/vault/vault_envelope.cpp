/*
 * Reads a sealed company key from its row, requiring all four parts as texts. Nothing is decoded
 * here, so malformed base64 passes through unchanged.
 */
#include "models/vault/vault_envelope.h"

#include "models/common/model_fields.h"

VaultEnvelope VaultEnvelope::fromMap(const QJsonObject &row)
{
    return VaultEnvelope{
        .ephemeralPublicKey = model_fields::requireString(row, QStringLiteral("ephemeral_public_key")),
        .encryptedCompanyKey = model_fields::requireString(row, QStringLiteral("encrypted_company_key")),
        .nonce = model_fields::requireString(row, QStringLiteral("nonce")),
        .mac = model_fields::requireString(row, QStringLiteral("mac")),
    };
}
