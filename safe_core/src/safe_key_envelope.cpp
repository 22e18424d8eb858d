#include "safe_key_envelope.h"

#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_errors.h"
#include "safe_labels.h"
#include "safe_text.h"

#include <array>

namespace morvane::safe {

namespace {

constexpr std::size_t kMaximumEnvelopeIdentity = 4096;
constexpr std::size_t kMaximumEnvelopeField = 128;

} // namespace

std::string SafeKeyEnvelope::context(std::string_view backendScope, std::string_view companyId,
                                     std::string_view areaId, std::string_view deviceId, std::int64_t keyVersion)
{
    const auto valid = [](std::string_view text) { return hasUtf16LengthBetween(text, 1, kMaximumEnvelopeIdentity); };
    if (!valid(backendScope) || !valid(companyId) || !valid(areaId) || !valid(deviceId) || keyVersion < 1)
        throw FormatError("Identità della cassaforte non valida.");
    std::string text =
        compactJson(Json::array({kEnvelopeLabel, backendScope, companyId, areaId, deviceId, keyVersion}));
    // Escaped or non-ASCII texts within their caps can still pass what HKDF takes as info.
    if (text.size() > crypto::kHkdfMaximumInfo)
        throw FormatError("Identità della cassaforte non valida.");
    return text;
}

SecureBuffer SafeKeyEnvelope::wrappingKey(std::span<const std::uint8_t> ownPrivateKey,
                                          std::span<const std::uint8_t> peerPublicKey, std::string_view context)
{
    if (peerPublicKey.size() != crypto::kX25519KeySize)
        throw FormatError("Chiave non valida.");
    SecureBuffer shared;
    try {
        shared = crypto::x25519SharedSecret(ownPrivateKey, peerPublicKey);
    } catch (const FormatError &) {
        throw FormatError("Chiave pubblica non valida.");
    }
    return crypto::hkdfSha256({shared.data(), shared.size()}, {}, bytesOf(context), crypto::kAesKeySize);
}

Json SafeKeyEnvelope::seal(std::string_view backendScope, std::string_view companyId, std::string_view deviceId,
                           std::int64_t keyVersion, std::span<const std::uint8_t> devicePublicKey,
                           std::string_view areaId, std::span<const std::uint8_t> areaKey) const
{
    if (areaKey.size() != crypto::kAesKeySize)
        throw FormatError("Chiave non valida.");
    const std::string info = context(backendScope, companyId, areaId, deviceId, keyVersion);
    const SecureBuffer ephemeralSeed = crypto::randomSecret(crypto::kX25519KeySize);
    const std::span<const std::uint8_t> ephemeralPrivate(ephemeralSeed.data(), ephemeralSeed.size());
    const auto ephemeralPublic = crypto::x25519PublicKey(ephemeralPrivate);
    const SecureBuffer key = wrappingKey(ephemeralPrivate, devicePublicKey, info);
    std::array<std::uint8_t, crypto::kGcmNonceSize> nonce{};
    crypto::fillRandom(nonce);
    const auto sealed = crypto::aesGcmSeal({key.data(), key.size()}, nonce, areaKey, bytesOf(info));
    return Json{{"version", 1},
                {"key_version", keyVersion},
                {"ephemeral_public_key", encodeBase64(ephemeralPublic)},
                {"ciphertext", encodeBase64(sealed.ciphertext)},
                {"nonce", encodeBase64(nonce)},
                {"mac", encodeBase64(sealed.tag)}};
}

SecureBuffer SafeKeyEnvelope::open(std::string_view backendScope, std::string_view companyId, std::string_view deviceId,
                                   const SafeKeyPair &deviceKeyPair, const Json &envelope,
                                   std::int64_t expectedKeyVersion, std::string_view areaId) const
{
    // Before any key agreement: an envelope of another key version is not worth a derivation.
    if (!envelope.is_object() || !isNumberEqualTo(member(envelope, "version"), 1)
        || !isNumberEqualTo(member(envelope, "key_version"), expectedKeyVersion))
        throw FormatError("Protezione della chiave non supportata.");
    const std::string info = context(backendScope, companyId, areaId, deviceId, expectedKeyVersion);
    const auto ciphertext = base64Field(member(envelope, "ciphertext"), kMaximumEnvelopeField);
    const auto nonce = base64Field(member(envelope, "nonce"), kMaximumEnvelopeField);
    const auto mac = base64Field(member(envelope, "mac"), kMaximumEnvelopeField);
    const auto ephemeralPublic = base64Field(member(envelope, "ephemeral_public_key"), kMaximumEnvelopeField);
    if (!ciphertext || ciphertext->size() != crypto::kAesKeySize || !nonce || nonce->size() != crypto::kGcmNonceSize
        || !mac || mac->size() != crypto::kGcmTagSize || !ephemeralPublic
        || !crypto::isCanonicalX25519PublicKey(*ephemeralPublic))
        throw FormatError("Protezione della chiave non valida.");
    const SecureBuffer key = wrappingKey(deviceKeyPair.privateKey(), *ephemeralPublic, info);
    return crypto::aesGcmOpen({key.data(), key.size()}, *nonce, *ciphertext, *mac, bytesOf(info));
}

} // namespace morvane::safe
