#pragma once

#include <QJsonObject>
#include <QString>

// The company vault key sealed to one device's public key: the ephemeral public key, the
// encrypted key, nonce and tag, each base64.
struct VaultEnvelope
{
    QString ephemeralPublicKey;
    QString encryptedCompanyKey;
    QString nonce;
    QString mac;

    // From a `vault_key_envelopes` row; FormatException naming a missing or mistyped column.
    static VaultEnvelope fromMap(const QJsonObject &row);
};
