#include "safe_recovery.h"

#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_errors.h"
#include "safe_labels.h"
#include "safe_text.h"

#include <algorithm>
#include <array>

namespace morvane::safe {

namespace {

constexpr std::size_t kMaximumDeviceId = 128;
constexpr std::size_t kMaximumRecoveryField = 128;
constexpr std::size_t kCodeLength = 64;
constexpr std::size_t kFileKeys = 6;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string SafeRecovery::context(std::string_view binding, std::string_view deviceId)
{
    return compactJson(Json::array({kRecoveryLabel, binding, deviceId}));
}

SafeRecoveryPackage SafeRecovery::create(std::string_view binding, std::string_view deviceId,
                                         std::span<const std::uint8_t> seed) const
{
    // A device identifier that recover() would refuse would make a file that never opens.
    if (seed.size() != crypto::kX25519KeySize || binding.empty() || deviceId.empty()
        || !hasUtf16LengthBetween(deviceId, 1, kMaximumDeviceId) || !utf16Length(binding))
        throw FormatError("Dati di recupero non validi.");
    const SecureBuffer key = crypto::randomSecret(crypto::kAesKeySize);
    std::array<std::uint8_t, crypto::kGcmNonceSize> nonce{};
    crypto::fillRandom(nonce);
    const std::string associatedData = context(binding, deviceId);
    const auto sealed = crypto::aesGcmSeal({key.data(), key.size()}, nonce, seed, bytesOf(associatedData));

    static const char digits[] = "0123456789abcdef";
    std::string code;
    code.reserve(kCodeLength);
    for (std::size_t i = 0; i < key.size(); ++i) {
        code.push_back(digits[key.data()[i] >> 4]);
        code.push_back(digits[key.data()[i] & 0x0F]);
    }
    Json file{{"version", 1},
              {"binding", binding},
              {"device_id", deviceId},
              {"ciphertext", encodeBase64(sealed.ciphertext)},
              {"nonce", encodeBase64(nonce)},
              {"mac", encodeBase64(sealed.tag)}};
    return SafeRecoveryPackage(std::move(file), std::move(code));
}

Json SafeRecovery::readFile(std::string_view bytes)
{
    if (bytes.size() > kMaximumFileSize)
        throw FormatError("File di recupero non valido.");
    auto file = parseJsonObject(bytes);
    if (!file)
        throw FormatError("File di recupero non valido.");
    return std::move(*file);
}

SecureBuffer SafeRecovery::recover(std::string_view binding, std::string_view code, const Json &file) const
{
    const WipedString normalised = withoutSeparatorsLowerCase(code);
    const Json &fileBinding = member(file, "binding");
    const Json &deviceId = member(file, "device_id");
    const bool codeValid = normalised.size() == kCodeLength
        && std::all_of(normalised.begin(), normalised.end(), [](char c) { return hexDigit(c) >= 0; });
    if (!file.is_object() || !isNumberEqualTo(member(file, "version"), 1) || !fileBinding.is_string()
        || fileBinding.get_ref<const std::string &>() != binding || file.size() != kFileKeys || !deviceId.is_string()
        || !hasUtf16LengthBetween(deviceId.get_ref<const std::string &>(), 0, kMaximumDeviceId) || !codeValid)
        throw FormatError("File o codice di recupero non validi per questo account.");

    SecureBuffer key(crypto::kAesKeySize);
    for (std::size_t i = 0; i < key.size(); ++i)
        key.data()[i] = static_cast<std::uint8_t>(hexDigit(normalised[2 * i]) << 4 | hexDigit(normalised[2 * i + 1]));

    const auto ciphertext = base64Field(member(file, "ciphertext"), kMaximumRecoveryField);
    const auto nonce = base64Field(member(file, "nonce"), kMaximumRecoveryField);
    const auto mac = base64Field(member(file, "mac"), kMaximumRecoveryField);
    if (!ciphertext || ciphertext->size() != crypto::kX25519KeySize || !nonce
        || nonce->size() != crypto::kGcmNonceSize || !mac || mac->size() != crypto::kGcmTagSize)
        throw FormatError("File di recupero non valido.");
    const std::string associatedData = context(binding, deviceId.get_ref<const std::string &>());
    return crypto::aesGcmOpen({key.data(), key.size()}, *nonce, *ciphertext, *mac, bytesOf(associatedData));
}

} // namespace morvane::safe
