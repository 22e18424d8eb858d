#include "safe_base64.h"

#include <array>

namespace morvane::safe {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decodingTable()
{
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecoding = decodingTable();

// The digit's six bits already in place for each of the four positions of a group; a character
// outside the alphabet sets bit 31, so one test after the OR finds it.
constexpr std::uint32_t kInvalid = 0x80000000u;
constexpr std::array<std::uint32_t, 256> placedTable(int shift)
{
    std::array<std::uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = kDecoding[c] < 0 ? kInvalid : std::uint32_t(kDecoding[c]) << shift;
    return table;
}
constexpr auto kPlaced0 = placedTable(18);
constexpr auto kPlaced1 = placedTable(12);
constexpr auto kPlaced2 = placedTable(6);
constexpr auto kPlaced3 = placedTable(0);

} // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        text.push_back(kAlphabet[(group >> 18) & 63]);
        text.push_back(kAlphabet[(group >> 12) & 63]);
        text.push_back(kAlphabet[(group >> 6) & 63]);
        text.push_back(kAlphabet[group & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (rest == 2)
            group |= std::uint32_t(bytes[i + 1]) << 8;
        text.push_back(kAlphabet[(group >> 18) & 63]);
        text.push_back(kAlphabet[(group >> 12) & 63]);
        text.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text)
{
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    const auto size = decodeBase64(text, bytes);
    if (!size)
        return std::nullopt;
    bytes.resize(*size);
    return bytes;
}

std::optional<std::size_t> decodeBase64(std::string_view text, std::span<std::uint8_t> bytes)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t size = text.size() / 4 * 3 - padding;
    if (size > bytes.size())
        return std::nullopt;
    const auto digit = [&](std::size_t at) { return kDecoding[static_cast<unsigned char>(text[at])]; };
    const std::size_t whole = padding ? text.size() - 4 : text.size();
    std::size_t out = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    std::uint8_t *to = bytes.data();
    for (std::size_t i = 0; i < whole; i += 4, in += 4, to += 3) {
        const std::uint32_t group = kPlaced0[in[0]] | kPlaced1[in[1]] | kPlaced2[in[2]] | kPlaced3[in[3]];
        if (group & kInvalid)
            return std::nullopt;
        to[0] = static_cast<std::uint8_t>(group >> 16);
        to[1] = static_cast<std::uint8_t>(group >> 8);
        to[2] = static_cast<std::uint8_t>(group);
    }
    out = whole / 4 * 3;
    if (padding) {
        const std::size_t i = whole;
        const int a = digit(i), b = digit(i + 1), c = padding == 1 ? digit(i + 2) : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const std::uint32_t group = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
        // Bits that the padding leaves unused must be zero.
        if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0))
            return std::nullopt;
        bytes[out++] = static_cast<std::uint8_t>(group >> 16);
        if (padding == 1)
            bytes[out++] = static_cast<std::uint8_t>(group >> 8);
    }
    return size;
}

} // namespace morvane::safe
