#include "safe_pin_protector.h"

#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_errors.h"
#include "safe_labels.h"
#include "safe_text.h"

#include <algorithm>
#include <array>
#include <string>

namespace morvane::safe {

namespace {

constexpr std::size_t kFieldCharacters = 128;

std::string associatedData(std::string_view context)
{
    std::string out(kPinLabel);
    out.append(context);
    return out;
}

} // namespace

bool SafePinProtector::isValidPin(std::string_view pin)
{
    return pin.size() >= 6 && pin.size() <= 12
           && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void SafePinProtector::validate(std::string_view pin, std::span<const std::uint8_t> deviceSecret,
                                std::string_view context)
{
    if (!isValidPin(pin) || deviceSecret.size() != kSecretSize || !hasUtf16LengthBetween(context, 1, 4096))
        throw FormatError("PIN o identità della cassaforte non validi.");
}

SecureBuffer SafePinProtector::key(std::string_view pin, std::span<const std::uint8_t> deviceSecret,
                                   std::span<const std::uint8_t> salt)
{
    SecretJson input = SecretJson::array();
    input.push_back(WipedString(pin));
    input.push_back(WipedString(encodeBase64(deviceSecret)));
    const WipedString password = compactJson(input);
    return crypto::pbkdf2Sha256(bytesOf(password), salt, kIterations, crypto::kAesKeySize);
}

Json SafePinProtector::protect(std::string_view context, std::span<const std::uint8_t> deviceSecret,
                               std::string_view pin, std::span<const std::uint8_t> seed) const
{
    validate(pin, deviceSecret, context);
    if (seed.size() != 32)
        throw FormatError("Chiave non valida.");
    std::array<std::uint8_t, kSaltSize> salt{};
    crypto::fillRandom(salt);
    const SecureBuffer pinKey = key(pin, deviceSecret, salt);
    std::array<std::uint8_t, crypto::kGcmNonceSize> nonce{};
    crypto::fillRandom(nonce);
    const std::string aad = associatedData(context);
    const auto sealed = crypto::aesGcmSeal({pinKey.data(), pinKey.size()}, nonce, seed, bytesOf(aad));
    return Json{{"version", 1},
                {"iterations", kIterations},
                {"salt", encodeBase64(salt)},
                {"nonce", encodeBase64(nonce)},
                {"mac", encodeBase64(sealed.tag)},
                {"ciphertext", encodeBase64(sealed.ciphertext)}};
}

SecureBuffer SafePinProtector::unlock(std::string_view context, std::span<const std::uint8_t> deviceSecret,
                                      const Json &pinMap, std::string_view pin) const
{
    validate(pin, deviceSecret, context);
    if (!pinMap.is_object() || !pinMap.contains("version") || !isNumberEqualTo(pinMap["version"], 1)
        || !pinMap.contains("iterations") || !isNumberEqualTo(pinMap["iterations"], kIterations))
        throw FormatError("Protezione PIN non supportata.");
    const auto field = [&pinMap](const char *name, std::size_t size) {
        const auto it = pinMap.find(name);
        auto bytes = it == pinMap.end() ? std::nullopt : base64Field(*it, kFieldCharacters);
        if (!bytes || bytes->size() != size)
            throw FormatError("Protezione PIN non valida.");
        return *bytes;
    };
    const auto salt = field("salt", kSaltSize);
    const auto nonce = field("nonce", crypto::kGcmNonceSize);
    const auto mac = field("mac", crypto::kGcmTagSize);
    const auto ciphertext = field("ciphertext", 32);
    const SecureBuffer pinKey = key(pin, deviceSecret, salt);
    const std::string aad = associatedData(context);
    return crypto::aesGcmOpen({pinKey.data(), pinKey.size()}, nonce, ciphertext, mac, bytesOf(aad));
}

} // namespace morvane::safe
