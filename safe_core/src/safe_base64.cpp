#include "safe_base64.h"

#include <array>
#include <cstring>

// Vector decoders for x86 with GCC or Clang, chosen at run time; elsewhere (MSVC, other CPUs)
// the table decoder alone.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define MORVANE_BASE64_X86 1
#endif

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

#ifdef MORVANE_BASE64_X86
// Vector decoding of base64 (the nibble-lookup method of Muła and Lemire): each character's
// high and low nibble index two tables whose entries share a bit only for characters outside
// the alphabet, so one AND finds any of them; a third table indexed by the high nibble ('/'
// apart) gives what to add to turn a character into its six bits; two multiply-adds pack four
// six-bit digits into three bytes. A block with any character outside the alphabet refuses the
// whole text, as the table decoder does.

constexpr std::size_t kRefused = std::size_t(-1);

// The number of characters decoded (whole blocks of `characters`, a multiple of four), or
// kRefused.
__attribute__((target("ssse3"))) std::size_t decodeBlocksSsse3(const unsigned char *in, std::size_t characters,
                                                                std::uint8_t *to)
{
    const __m128i lowNibbleBits = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                                0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i highNibbleBits = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                                 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i slash = _mm_set1_epi8(0x2F);
    const __m128i pairs = _mm_set1_epi32(0x01400140);
    const __m128i quads = _mm_set1_epi32(0x00011000);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t done = 0;
    for (; characters - done >= 16; done += 16, to += 12) {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + done));
        // The nibbles as table indices; bit 5 rides along and pshufb ignores it.
        const __m128i high = _mm_and_si128(_mm_srli_epi32(text, 4), slash);
        const __m128i low = _mm_and_si128(text, slash);
        const __m128i outside =
            _mm_and_si128(_mm_shuffle_epi8(lowNibbleBits, low), _mm_shuffle_epi8(highNibbleBits, high));
        if (_mm_movemask_epi8(_mm_cmpgt_epi8(outside, _mm_setzero_si128())) != 0)
            return kRefused;
        const __m128i shift = _mm_shuffle_epi8(shifts, _mm_add_epi8(_mm_cmpeq_epi8(text, slash), high));
        const __m128i digits = _mm_add_epi8(text, shift);
        const __m128i packed = _mm_shuffle_epi8(_mm_madd_epi16(_mm_maddubs_epi16(digits, pairs), quads), order);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to), packed);
        const std::uint32_t last = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
        std::memcpy(to + 8, &last, 4);
    }
    return done;
}

__attribute__((target("avx2"))) std::size_t decodeBlocksAvx2(const unsigned char *in, std::size_t characters,
                                                              std::uint8_t *to)
{
    const __m256i lowNibbleBits = _mm256_setr_epi8(
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A, //
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highNibbleBits = _mm256_setr_epi8(
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, //
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i shifts = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, //
                                            0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    const __m256i pairs = _mm256_set1_epi32(0x01400140);
    const __m256i quads = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // The two lanes' twelve bytes side by side.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t done = 0;
    for (; characters - done >= 32; done += 32, to += 24) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + done));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
        const __m256i low = _mm256_and_si256(text, slash);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(lowNibbleBits, low), _mm256_shuffle_epi8(highNibbleBits, high)))
            return kRefused;
        const __m256i shift = _mm256_shuffle_epi8(shifts, _mm256_add_epi8(_mm256_cmpeq_epi8(text, slash), high));
        const __m256i digits = _mm256_add_epi8(text, shift);
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_madd_epi16(_mm256_maddubs_epi16(digits, pairs), quads), order), lanes);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to + 16), _mm256_extracti128_si256(packed, 1));
    }
    // A last block of sixteen.
    const std::size_t rest = decodeBlocksSsse3(in + done, characters - done, to);
    return rest == kRefused ? kRefused : done + rest;
}
#endif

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
    static const base64::Decoder fastest = [] {
        if (base64::available(base64::Decoder::Avx2))
            return base64::Decoder::Avx2;
        if (base64::available(base64::Decoder::Ssse3))
            return base64::Decoder::Ssse3;
        return base64::Decoder::Portable;
    }();
    return base64::decodeWith(fastest, text, bytes);
}

namespace base64 {

bool available(Decoder decoder)
{
    switch (decoder) {
    case Decoder::Portable:
        return true;
#ifdef MORVANE_BASE64_X86
    case Decoder::Ssse3:
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3");
    case Decoder::Avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#endif
    default:
        return false;
    }
}

std::optional<std::size_t> decodeWith(Decoder decoder, std::string_view text, std::span<std::uint8_t> bytes)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t size = text.size() / 4 * 3 - padding;
    if (size > bytes.size())
        return std::nullopt;
    // Groups without padding: whole blocks of them through the vector decoder if there is one,
    // what is left through the table; the padded group last, where its rules are checked.
    const std::size_t whole = padding ? text.size() - 4 : text.size();
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    std::uint8_t *to = bytes.data();
    std::size_t done = 0;
#ifdef MORVANE_BASE64_X86
    if (decoder == Decoder::Avx2)
        done = decodeBlocksAvx2(in, whole, to);
    else if (decoder == Decoder::Ssse3)
        done = decodeBlocksSsse3(in, whole, to);
    if (done == kRefused)
        return std::nullopt;
#else
    (void)decoder;
#endif
    in += done;
    to += done / 4 * 3;
    for (std::size_t i = done; i < whole; i += 4, in += 4, to += 3) {
        const std::uint32_t group = kPlaced0[in[0]] | kPlaced1[in[1]] | kPlaced2[in[2]] | kPlaced3[in[3]];
        if (group & kInvalid)
            return std::nullopt;
        to[0] = static_cast<std::uint8_t>(group >> 16);
        to[1] = static_cast<std::uint8_t>(group >> 8);
        to[2] = static_cast<std::uint8_t>(group);
    }
    if (padding) {
        const int a = kDecoding[in[0]], b = kDecoding[in[1]], c = padding == 1 ? kDecoding[in[2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        const std::uint32_t group = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
        // Bits that the padding leaves unused must be zero.
        if ((padding == 2 && (group & 0xFFFF) != 0) || (padding == 1 && (group & 0xFF) != 0))
            return std::nullopt;
        to[0] = static_cast<std::uint8_t>(group >> 16);
        if (padding == 1)
            to[1] = static_cast<std::uint8_t>(group >> 8);
    }
    return size;
}

} // namespace base64

} // namespace morvane::safe
