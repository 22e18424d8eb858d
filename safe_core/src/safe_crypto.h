#pragma once

#include "secure_buffer.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct evp_cipher_ctx_st;

// Thin wrappers over OpenSSL 3 for the two encrypted stores (the password safe and the credential
// vault). They fail with FormatError for inputs of the wrong size, AuthenticationFailure for a GCM
// tag that does not verify and StateError when OpenSSL itself fails; each store puts its own texts
// on the format errors it can meet.
namespace morvane::safe::crypto {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;
inline constexpr std::size_t kX25519KeySize = 32;
// OpenSSL's HKDF refuses a longer info.
inline constexpr std::size_t kHkdfMaximumInfo = 32768;

struct AesGcmSealed
{
    std::vector<std::uint8_t> ciphertext;
    std::array<std::uint8_t, kGcmTagSize> tag{};
};

// AES-256-GCM with a 12-byte nonce and a 16-byte tag.
AesGcmSealed aesGcmSeal(Bytes key, Bytes nonce, Bytes plaintext, Bytes associatedData);
SecureBuffer aesGcmOpen(Bytes key, Bytes nonce, Bytes ciphertext, Bytes tag, Bytes associatedData);
// The same into the caller's buffer (at least as long as the ciphertext), which is wiped when
// the tag fails.
void aesGcmOpen(Bytes key, Bytes nonce, Bytes ciphertext, Bytes tag, Bytes associatedData,
                std::span<std::uint8_t> plaintext);

// Opens many messages under one key, as when an area's entries are read: the key schedule is set
// up once, each message brings its own nonce, and the schedule is wiped when the opener goes.
class AesGcmOpener final
{
public:
    explicit AesGcmOpener(Bytes key);
    ~AesGcmOpener();
    AesGcmOpener(const AesGcmOpener &) = delete;
    AesGcmOpener &operator=(const AesGcmOpener &) = delete;

    // As aesGcmOpen into the caller's buffer.
    void open(Bytes nonce, Bytes ciphertext, Bytes tag, Bytes associatedData, std::span<std::uint8_t> plaintext);

private:
    ::evp_cipher_ctx_st *context_;
};

// The X25519 public key of a 32-byte private input (OpenSSL clamps it).
std::array<std::uint8_t, kX25519KeySize> x25519PublicKey(Bytes privateKey);
// Clamps a 32-byte X25519 private input in place (RFC 7748), the form a stored private key keeps.
void x25519Clamp(std::span<std::uint8_t> privateKey);
// The X25519 shared secret; FormatError when it is all zeros (a low-order peer key).
SecureBuffer x25519SharedSecret(Bytes privateKey, Bytes peerPublicKey);
// True for a 32-byte X25519 public key in its one encoding: bit 255 clear and the value below
// 2^255 - 19. X25519 ignores that bit and reduces larger values, so other encodings name the same
// key; a key this side made is always in this form.
bool isCanonicalX25519PublicKey(Bytes publicKey);

// HKDF-SHA-256 (RFC 5869); an empty salt is the RFC's absent salt.
SecureBuffer hkdfSha256(Bytes inputKey, Bytes salt, Bytes info, std::size_t length);

// PBKDF2-HMAC-SHA-256 (RFC 8018) through OpenSSL's PKCS5_PBKDF2_HMAC.
SecureBuffer pbkdf2Sha256(Bytes password, Bytes salt, int iterations, std::size_t length);

std::array<std::uint8_t, 32> sha256(Bytes data);
// SHA-256 of a public key as 32 lower-case hexadecimal pairs joined by ":".
std::string keyFingerprint(Bytes publicKey);

// Bytes from the secure random source; StateError when it fails (there is no fallback).
void fillRandom(std::span<std::uint8_t> out);
SecureBuffer randomSecret(std::size_t size);
// A random version 4 UUID in lower-case 8-4-4-4-12 form.
std::string newUuidV4();

} // namespace morvane::safe::crypto
