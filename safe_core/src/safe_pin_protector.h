#pragma once

#include "safe_json.h"
#include "secure_buffer.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace morvane::safe {

// Seals a device seed under a key derived from the PIN and a random device secret
// (PBKDF2-HMAC-SHA-256, 600,000 iterations, then AES-256-GCM), bound to the protection context
// (device binding, "/", device identifier).
class SafePinProtector final
{
public:
    static constexpr int kIterations = 600000;
    static constexpr std::size_t kSaltSize = 16;
    static constexpr std::size_t kSecretSize = 32;

    // The PIN map: version, iterations, salt, nonce, mac, ciphertext.
    Json protect(std::string_view context, std::span<const std::uint8_t> deviceSecret, std::string_view pin,
                 std::span<const std::uint8_t> seed) const;

    // Reads an untrusted PIN map; a wrong PIN, secret or context is AuthenticationFailure.
    SecureBuffer unlock(std::string_view context, std::span<const std::uint8_t> deviceSecret, const Json &pinMap,
                        std::string_view pin) const;

    // FormatError "PIN o identità della cassaforte non validi." unless the PIN is 6 to 12 ASCII
    // digits, the secret 32 bytes and the context 1 to 4096 UTF-16 code units: callers check
    // before they touch anything.
    static void validate(std::string_view pin, std::span<const std::uint8_t> deviceSecret, std::string_view context);
    static bool isValidPin(std::string_view pin);

    // The PIN key: PBKDF2 over the compact JSON [PIN, base64 of the secret] with the map's salt.
    static SecureBuffer key(std::string_view pin, std::span<const std::uint8_t> deviceSecret,
                            std::span<const std::uint8_t> salt);
};

} // namespace morvane::safe
