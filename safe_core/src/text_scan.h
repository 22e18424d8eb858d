#pragma once

// Finding the end of a run of plain bytes, sixteen at a time where SSE2 is there (every x86-64
// CPU has it, so no run-time check): the texts the safe reads and binds are mostly ASCII.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define MORVANE_SAFE_SSE2 1
#endif

// For the few small functions that run for every character run of every entry.
#if defined(__GNUC__) || defined(__clang__)
#define MORVANE_SAFE_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define MORVANE_SAFE_ALWAYS_INLINE __forceinline
#else
#define MORVANE_SAFE_ALWAYS_INLINE inline
#endif

namespace morvane::safe::scan {

// Bytes a JSON string holds as they are: ASCII from space on, except the quote and the backslash.
inline constexpr std::array<bool, 256> kPlainJson = [] {
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte)
        plain[std::size_t(byte)] = byte != '"' && byte != '\\';
    return plain;
}();

// How many bytes at the start of `bytes` are below 0x80.
inline std::size_t asciiPrefix(const unsigned char *bytes, std::size_t size)
{
    std::size_t at = 0;
#ifdef MORVANE_SAFE_SSE2
    for (; size - at >= 16; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
        if (const unsigned high = unsigned(_mm_movemask_epi8(block)); high != 0)
            return at + std::size_t(std::countr_zero(high));
    }
#endif
    while (at < size && bytes[at] < 0x80)
        ++at;
    return at;
}

// How many bytes at the start of `bytes` are plain in a JSON string (see kPlainJson).
MORVANE_SAFE_ALWAYS_INLINE std::size_t plainJsonPrefix(const unsigned char *bytes, std::size_t size)
{
    std::size_t at = 0;
#ifdef MORVANE_SAFE_SSE2
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; size - at >= 16; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
        // Signed: bytes from 0x80 on compare below the space, as control characters do.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                                             _mm_cmplt_epi8(block, space));
        if (const unsigned found = unsigned(_mm_movemask_epi8(special)); found != 0)
            return at + std::size_t(std::countr_zero(found));
    }
#endif
    while (at < size && kPlainJson[bytes[at]])
        ++at;
    return at;
}

} // namespace morvane::safe::scan
