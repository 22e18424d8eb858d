#pragma once

#include "reserved_content.h"
#include "safe_json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::safe {

// Seals an entry's content under its area key, bound to the backend scope, company, record,
// key version and area, so a payload copied anywhere else fails authentication. Keeps no key:
// the caller owns the 32-byte area key and wipes it.
class ReservedCryptoService final
{
public:
    // One stored entry of an area: its payload and record identifier.
    struct StoredEntry
    {
        const Json *payload;
        std::string_view recordId;
    };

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

    // An area's entries in one pass, in their order: each is checked and decrypted as by
    // decrypt, under one set-up of the key that is wiped at the end. The first entry that fails
    // fails the whole read with its own error.
    std::vector<ReservedContent> decryptArea(std::string_view backendScope, std::string_view companyId,
                                             std::span<const StoredEntry> entries,
                                             std::span<const std::uint8_t> areaKey,
                                             std::optional<std::string_view> ownerId) const;

private:
    template <typename Open>
    static ReservedContent open(std::string_view backendScope, std::string_view companyId, const Json &payload,
                                std::span<const std::uint8_t> areaKey, std::optional<std::string_view> ownerId,
                                std::string_view recordId, Open &&openSealed);

    // The associated data, nothing for an invalid identity; the view holds until the thread's
    // next call.
    static std::optional<std::string_view> binding(std::string_view backendScope, std::string_view companyId,
                                                   std::string_view recordId, std::int64_t keyVersion,
                                                   std::optional<std::string_view> ownerId);
};

} // namespace morvane::safe
