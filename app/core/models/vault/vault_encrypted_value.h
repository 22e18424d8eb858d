#pragma once

#include <QString>

// A value as the vault stores it: cipher text, nonce and tag in base64, and the version that
// says where its key comes from.
struct VaultEncryptedValue
{
    QString encryptedValue;
    QString nonce;
    QString mac;
    int encryptionVersion = 2;
};
