#include "safe_text.h"

#include "text_scan.h"

#include <cstdint>

namespace morvane::safe {

namespace {

// Decodes the code point at `at`, advancing it; nothing for malformed UTF-8.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t &at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t extra = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at <= extra)
        return std::nullopt;
    for (std::size_t i = 1; i <= extra; ++i) {
        const std::uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    at += extra + 1;
    return value;
}

bool isWhiteSpace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000
        || c == 0xFEFF;
}

} // namespace

std::optional<std::size_t> utf16Length(std::string_view utf8)
{
    // Identifiers are ASCII: count those bytes in one pass before decoding anything.
    std::size_t at = scan::asciiPrefix(reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size());
    std::size_t units = at;
    while (at < utf8.size()) {
        const auto c = nextCodePoint(utf8, at);
        if (!c)
            return std::nullopt;
        units += *c > 0xFFFF ? 2 : 1;
    }
    return units;
}

bool hasUtf16LengthBetween(std::string_view utf8, std::size_t minimum, std::size_t maximum)
{
    // A cheap bound first: every code unit takes at least one byte, at most three.
    if (utf8.size() < minimum || utf8.size() > maximum * 3)
        return false;
    const auto units = utf16Length(utf8);
    return units && *units >= minimum && *units <= maximum;
}

bool isBlank(std::string_view utf8)
{
    for (std::size_t at = 0; at < utf8.size();) {
        const auto c = nextCodePoint(utf8, at);
        if (!c || !isWhiteSpace(*c))
            return false;
    }
    return true;
}

WipedString withoutSeparatorsLowerCase(std::string_view utf8)
{
    WipedString result;
    result.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        const auto c = nextCodePoint(utf8, at);
        if (!c) {
            // Malformed bytes stay, so the text still fails whatever check follows.
            result.push_back(utf8[start]);
            at = start + 1;
            continue;
        }
        if (*c == '-' || isWhiteSpace(*c))
            continue;
        if (*c >= 'A' && *c <= 'Z')
            result.push_back(static_cast<char>(*c - 'A' + 'a'));
        else
            result.append(utf8.substr(start, at - start));
    }
    return result;
}

} // namespace morvane::safe
