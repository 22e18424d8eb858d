#pragma once

#include "wiping_allocator.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace morvane::safe {

// JSON that keeps its members in insertion order: payloads, envelopes, recovery files and the
// arrays that ciphers bind.
using Json = nlohmann::ordered_json;

// The same, for values that hold plaintexts: every string and node is wiped when released.
using SecretJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, WipedString, bool, std::int64_t,
                                        std::uint64_t, double, WipingAllocator>;

// The one compact encoder of everything a cipher binds: members in insertion order, no white
// space, escapes only for '"', '\' and control characters, every other character as UTF-8.
// Writer and reader must produce the same bytes, so nothing else may write these texts.
// Text that is not well-formed UTF-8 fails with FormatError.
std::string compactJson(const Json &value);
WipedString compactJson(const SecretJson &value);

// Appends one text as compactJson writes it inside a value (quotes included), without building
// a JSON value: for byte strings assembled around texts that change per call. FormatError
// "Testo non valido." for malformed UTF-8, with `out` then left as it was.
void appendJsonString(std::string &out, std::string_view text);

// Parses UTF-8 JSON text that must be one object; nothing for anything else.
std::optional<Json> parseJsonObject(std::string_view text);

// True for a JSON number whose value is `expected` (1 and 1.0 alike). Inline: read for every entry.
inline bool isNumberEqualTo(const Json &value, std::int64_t expected)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>() == expected;
    if (value.is_number_unsigned())
        return expected >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(expected);
    if (value.is_number_float())
        return value.get<double>() == static_cast<double>(expected);
    return false;
}

// The value of a JSON integer that fits 64 signed bits; nothing for any other value, 1.0 included.
inline std::optional<std::int64_t> integerValue(const Json &value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

// The bytes of a JSON text of at most `maximumCharacters` in strict standard base64; nothing
// when the value is no text, is longer, or is not strict base64.
std::optional<std::vector<std::uint8_t>> base64Field(const Json &value, std::size_t maximumCharacters);

// An object's member, or a null value when it has none (or is no object).
inline const Json &member(const Json &object, const char *key)
{
    static const Json absent;
    const auto found = object.find(key);
    return found == object.end() ? absent : *found;
}

} // namespace morvane::safe
