#pragma once

#include "models/vault/vault_device_key_pair.h"
#include "models/vault/vault_encrypted_value.h"
#include "models/vault/vault_envelope.h"
#include "secure_buffer.h"

#include <QString>

#include <cstdint>
#include <span>
#include <string_view>

// The vault's ciphers over the safe core's primitives, with the vault's own failures:
// FormatException "Valore cifrato non valido." / "Envelope Vault non valido." for texts that are
// no strict base64 or bytes of the wrong size (a low-order public key included),
// VaultAuthenticationFailure for a tag that does not verify, StateException when the library or
// the random source fails. Keys and plain bytes live in SecureBuffers.
namespace vault_cipher {

using Bytes = std::span<const std::uint8_t>;

// HKDF info of the envelope's wrapping key. Never change it: every stored envelope uses it.
inline constexpr std::string_view kEnvelopeLabel = "morvane-vault-key-v1";
inline constexpr std::size_t kKeySize = 32;

// AES-256-GCM, no associated data, the plain text the value's UTF-8.
VaultEncryptedValue sealValue(Bytes key, const QString &value);
VaultEncryptedValue sealBytes(Bytes key, Bytes plain, Bytes nonce);
// The plain bytes; the strict UTF-8 text through openValue (malformed UTF-8 is a format error).
morvane::safe::SecureBuffer openBytes(Bytes key, const QString &encryptedValue, const QString &nonce,
                                      const QString &mac);
QString openValue(Bytes key, const QString &encryptedValue, const QString &nonce, const QString &mac);

// HKDF-SHA-256 with an empty salt.
morvane::safe::SecureBuffer deriveKey(Bytes inputKey, std::string_view info, std::size_t length);

// Seals `companyKey` to a device public key (base64): X25519 with a fresh ephemeral key, the
// wrapping key by HKDF with kEnvelopeLabel, AES-256-GCM.
VaultEnvelope sealEnvelope(Bytes companyKey, const QString &devicePublicKey);
VaultEnvelope sealEnvelope(Bytes companyKey, const QString &devicePublicKey, Bytes ephemeralSeed, Bytes nonce);
morvane::safe::SecureBuffer openEnvelope(Bytes devicePrivateKey, const VaultEnvelope &envelope);

// A key pair from a 32-byte seed: the private key kept clamped.
VaultDeviceKeyPair keyPairFromSeed(Bytes seed);
morvane::safe::SecureBuffer randomKey();
morvane::safe::SecureBuffer randomBytes(std::size_t size);

// Strict base64 of a stored key of exactly `size` bytes; FormatException `failure` otherwise.
morvane::safe::SecureBuffer decodeKey(const QString &base64, std::size_t size, const QString &failure);
QString encode(Bytes bytes);

} // namespace vault_cipher
