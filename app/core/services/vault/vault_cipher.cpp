/*
 * Encrypts and opens vault values with AES-GCM, and wraps the company key for a single device
 * through X25519 and HKDF. Incoming texts pass decodeExact or decodeAny first, so nonces, tags and
 * public keys have their exact size before a primitive sees them. The primitives run inside
 * mapped(), which turns their failures into the vault's exceptions. An envelope carries the
 * sender's ephemeral public key; from it and the device's private key openEnvelope derives the
 * same wrapping key that sealEnvelope used. Nothing is kept between calls.
 */
#include "services/vault/vault_cipher.h"

#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_errors.h"
#include "services/vault/vault_errors.h"

#include <QByteArray>
#include <QStringDecoder>

#include <cstring>

namespace crypto = morvane::safe::crypto;
using morvane::safe::SecureBuffer;

namespace vault_cipher {

namespace {

// Runs a safe-core call, its failures as the vault's: format errors with `formatText`.
template <typename Call> auto mapped(const QString &formatText, Call &&call) -> decltype(call())
{
    try {
        return call();
    } catch (const morvane::safe::AuthenticationFailure &) {
        throw VaultAuthenticationFailure();
    } catch (const morvane::safe::FormatError &) {
        throw FormatException(formatText);
    } catch (const morvane::safe::SafeError &error) {
        // Caught last, so it takes only the failures that the two handlers above did not match.
        throw StateException(QString::fromUtf8(error.what()));
    }
}

SecureBuffer decodeExact(const QString &text, std::size_t size, const QString &failure)
{
    const QByteArray latin = text.toLatin1();
    SecureBuffer out(size);
    const auto written = morvane::safe::decodeBase64(std::string_view(latin.constData(), latin.size()),
                                                     std::span<std::uint8_t>(out.data(), out.size()));
    // A valid text of the wrong length fails as well: "AAAA" decodes to 3 bytes and is refused
    // where 12 are asked for.
    if (!written || *written != size)
        throw FormatException(failure);
    return out;
}

// For cipher texts of values, whose length follows the value and so cannot be checked against a
// fixed size.
std::vector<std::uint8_t> decodeAny(const QString &text, const QString &failure)
{
    const QByteArray latin = text.toLatin1();
    auto decoded = morvane::safe::decodeBase64(std::string_view(latin.constData(), latin.size()));
    if (!decoded)
        throw FormatException(failure);
    return std::move(*decoded);
}

Bytes bytesOf(const SecureBuffer &buffer)
{
    return {buffer.data(), buffer.size()};
}

} // namespace

QString encode(Bytes bytes)
{
    return QString::fromStdString(morvane::safe::encodeBase64(bytes));
}

SecureBuffer decodeKey(const QString &base64, std::size_t size, const QString &failure)
{
    return decodeExact(base64, size, failure);
}

// The caller supplies the nonce and must never repeat one under the same key, because GCM loses
// its protection when that happens. The nonce travels with the result, since openBytes needs it
// again.
VaultEncryptedValue sealBytes(Bytes key, Bytes plain, Bytes nonce)
{
    const QString failure = vault_texts::malformedValue();
    return mapped(failure, [&] {
        const crypto::AesGcmSealed sealed = crypto::aesGcmSeal(key, nonce, plain, {});
        return VaultEncryptedValue{encode(sealed.ciphertext), encode(nonce), encode(sealed.tag), 2};
    });
}

VaultEncryptedValue sealValue(Bytes key, const QString &value)
{
    QByteArray utf8 = value.toUtf8();
    std::array<std::uint8_t, crypto::kGcmNonceSize> nonce{};
    try {
        // A new nonce for each call, so sealing the same value twice gives different texts.
        mapped(vault_texts::malformedValue(), [&] { crypto::fillRandom(nonce); });
        VaultEncryptedValue sealed =
            sealBytes(key, Bytes(reinterpret_cast<const std::uint8_t *>(utf8.constData()), utf8.size()), nonce);
        std::memset(utf8.data(), 0, utf8.size());
        return sealed;
    } catch (...) {
        std::memset(utf8.data(), 0, utf8.size());
        throw;
    }
}

SecureBuffer openBytes(Bytes key, const QString &encryptedValue, const QString &nonce, const QString &mac)
{
    const QString failure = vault_texts::malformedValue();
    const std::vector<std::uint8_t> cipherText = decodeAny(encryptedValue, failure);
    const SecureBuffer nonceBytes = decodeExact(nonce, crypto::kGcmNonceSize, failure);
    const SecureBuffer tag = decodeExact(mac, crypto::kGcmTagSize, failure);
    return mapped(failure, [&] { return crypto::aesGcmOpen(key, bytesOf(nonceBytes), cipherText, bytesOf(tag), {}); });
}

QString openValue(Bytes key, const QString &encryptedValue, const QString &nonce, const QString &mac)
{
    const SecureBuffer plain = openBytes(key, encryptedValue, nonce, mac);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy result that is converted when it becomes a QString, so hasError()
    // below tells something only after this assignment. Stateless makes a sequence cut off at the
    // end an error instead of a wait for more input.
    QString text = decoder.decode(QByteArrayView(plain.data(), static_cast<qsizetype>(plain.size())));
    if (decoder.hasError())
        throw FormatException(vault_texts::malformedValue());
    return text;
}

// Both envelope directions call this with kEnvelopeLabel and kKeySize, which is what makes them
// reach the same key. HKDF-SHA-256 can give at most 255 * 32 = 8160 bytes.
SecureBuffer deriveKey(Bytes inputKey, std::string_view info, std::size_t length)
{
    return mapped(vault_texts::malformedEnvelope(), [&] {
        return crypto::hkdfSha256(inputKey, {}, Bytes(reinterpret_cast<const std::uint8_t *>(info.data()), info.size()),
                                  length);
    });
}

VaultEnvelope sealEnvelope(Bytes companyKey, const QString &devicePublicKey)
{
    const SecureBuffer seed = mapped(vault_texts::malformedEnvelope(), [] { return crypto::randomSecret(kKeySize); });
    std::array<std::uint8_t, crypto::kGcmNonceSize> nonce{};
    mapped(vault_texts::malformedEnvelope(), [&] { crypto::fillRandom(nonce); });
    return sealEnvelope(companyKey, devicePublicKey, bytesOf(seed), nonce);
}

// Deterministic: the same seed, nonce and keys give the same envelope, so a seed and nonce must be
// fresh for each real use, as the overload above makes them. The ephemeral private key lives only
// for this call.
VaultEnvelope sealEnvelope(Bytes companyKey, const QString &devicePublicKey, Bytes ephemeralSeed, Bytes nonce)
{
    const QString failure = vault_texts::malformedEnvelope();
    const SecureBuffer peer = decodeExact(devicePublicKey, crypto::kX25519KeySize, failure);
    const VaultDeviceKeyPair ephemeral = keyPairFromSeed(ephemeralSeed);
    return mapped(failure, [&] {
        const SecureBuffer shared = crypto::x25519SharedSecret(bytesOf(ephemeral.privateKey()), bytesOf(peer));
        const SecureBuffer wrapping = deriveKey(bytesOf(shared), kEnvelopeLabel, kKeySize);
        // GCM cipher text is as long as its plain text, and openEnvelope accepts exactly 32 bytes;
        // a 16-byte key sealed here could never be opened again.
        if (companyKey.size() != kKeySize)
            throw morvane::safe::FormatError("key");
        const crypto::AesGcmSealed sealed = crypto::aesGcmSeal(bytesOf(wrapping), nonce, companyKey, {});
        return VaultEnvelope{ephemeral.publicKeyBase64(), encode(sealed.ciphertext), encode(nonce), encode(sealed.tag)};
    });
}

SecureBuffer openEnvelope(Bytes devicePrivateKey, const VaultEnvelope &envelope)
{
    const QString failure = vault_texts::malformedEnvelope();
    const SecureBuffer ephemeral = decodeExact(envelope.ephemeralPublicKey, crypto::kX25519KeySize, failure);
    // X25519 calculates modulo 2^255 - 19, so the encodings of 9 and of 9 + (2^255 - 19) stand for
    // the same point. Only the canonical form is accepted.
    if (!crypto::isCanonicalX25519PublicKey(bytesOf(ephemeral)))
        throw FormatException(failure);
    const SecureBuffer cipherText = decodeExact(envelope.encryptedCompanyKey, kKeySize, failure);
    const SecureBuffer nonce = decodeExact(envelope.nonce, crypto::kGcmNonceSize, failure);
    const SecureBuffer tag = decodeExact(envelope.mac, crypto::kGcmTagSize, failure);
    return mapped(failure, [&] {
        const SecureBuffer shared = crypto::x25519SharedSecret(devicePrivateKey, bytesOf(ephemeral));
        const SecureBuffer wrapping = deriveKey(bytesOf(shared), kEnvelopeLabel, kKeySize);
        return crypto::aesGcmOpen(bytesOf(wrapping), bytesOf(nonce), bytesOf(cipherText), bytesOf(tag), {});
    });
}

VaultDeviceKeyPair keyPairFromSeed(Bytes seed)
{
    return mapped(vault_texts::malformedStoredKey(), [&] {
        if (seed.size() != kKeySize)
            throw morvane::safe::FormatError("seed");
        SecureBuffer privateKey(seed.data(), seed.size());
        // Clamping clears the low three bits of the first byte and the top bit of the last, and
        // sets the last byte's second-highest bit: a first byte of 0xFF becomes 0xF8, a last byte
        // of 0x00 becomes 0x40. A clamped key does not change when clamped again, so a stored
        // private key can serve as the seed and gives the same pair.
        crypto::x25519Clamp(std::span<std::uint8_t>(privateKey.data(), privateKey.size()));
        // Computed before the private key is moved into the pair below, which leaves this buffer
        // without it.
        const auto publicKey = crypto::x25519PublicKey(bytesOf(privateKey));
        return VaultDeviceKeyPair(std::move(privateKey), publicKey);
    });
}

SecureBuffer randomKey()
{
    return randomBytes(kKeySize);
}

SecureBuffer randomBytes(std::size_t size)
{
    return mapped(vault_texts::malformedValue(), [size] { return crypto::randomSecret(size); });
}

} // namespace vault_cipher
