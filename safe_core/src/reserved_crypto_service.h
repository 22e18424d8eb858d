#pragma once

#include "reserved_content.h"
#include "safe_json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvane::safe {

// Seals an entry's content under its area key, bound to the backend scope, company, record,
// key version and area, so a payload copied anywhere else fails authentication. Keeps no key:
// the caller owns the 32-byte area key and wipes it.
class ReservedCryptoService final
{
public:
    // The entry payload: version, key_version, ciphertext, nonce, mac. The owner is absent for
    // the company area.
    Json encrypt(std::string_view backendScope, std::string_view companyId, const ReservedContent &content,
                 std::span<const std::uint8_t> areaKey, std::int64_t keyVersion,
                 std::optional<std::string_view> ownerId, std::string_view recordId) const;

    // Reads an untrusted payload: every check runs before the cipher, the plaintext is wiped
    // after success and failure alike.
    ReservedContent decrypt(std::string_view backendScope, std::string_view companyId, const Json &payload,
                            std::span<const std::uint8_t> areaKey, std::optional<std::string_view> ownerId,
                            std::string_view recordId) const;

private:
    // The associated data, nothing for an invalid identity; the view holds until the thread's
    // next call.
    static std::optional<std::string_view> binding(std::string_view backendScope, std::string_view companyId, std::string_view recordId,
                                    std::int64_t keyVersion, std::optional<std::string_view> ownerId);
};

} // namespace morvane::safe
