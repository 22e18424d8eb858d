/*
 * Encodes the 32-byte public key as base64 text, leaving the private key alone.
 */
#include "models/vault/vault_device_key_pair.h"

#include "safe_base64.h"

QString VaultDeviceKeyPair::publicKeyBase64() const
{
    return QString::fromStdString(morvane::safe::encodeBase64(m_publicKey));
}
