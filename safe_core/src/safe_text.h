#pragma once

#include "wiping_allocator.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// UTF-8 text as the safe's limits see it: lengths are counted in UTF-16 code units, like the
// texts of the pages that type them.
namespace morvane::safe {

// UTF-16 code units of a UTF-8 text (2 for a character outside the Basic Multilingual Plane);
// nothing for bytes that are not well-formed UTF-8 (overlong forms, surrogates, past U+10FFFF).
std::optional<std::size_t> utf16Length(std::string_view utf8);

// True when the text is well-formed UTF-8 and 1 to `maximum` UTF-16 code units long.
bool hasUtf16LengthBetween(std::string_view utf8, std::size_t minimum, std::size_t maximum);

// True when the text is empty or holds only white space (Unicode White_Space and U+FEFF).
bool isBlank(std::string_view utf8);

// The text without any "-" and white space, ASCII letters in lower case. Non-ASCII letters are
// kept as they are (they are never valid where this is used). Used for codes that are keys: the
// result wipes itself.
WipedString withoutSeparatorsLowerCase(std::string_view utf8);

// The bytes of a text, for the ciphers (no copy: valid while the text is).
inline std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

} // namespace morvane::safe
