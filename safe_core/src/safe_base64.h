#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::safe {

// Standard base64 with padding.
std::string encodeBase64(std::span<const std::uint8_t> bytes);

// Strict standard base64: the standard alphabet, padding to a multiple of four, no white space,
// unused bits zero (so every byte string has exactly one accepted text). Nothing otherwise.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

// The same into `out`, for callers that decode many fields into buffers of their own: the
// number of bytes written, nothing when the text is not strict base64 or decodes to more bytes
// than `out` holds.
std::optional<std::size_t> decodeBase64(std::string_view text, std::span<std::uint8_t> out);

// The decoders behind decodeBase64, for tests that hold the vector ones to the portable one.
// decodeBase64 runs the fastest this CPU has; all accept and refuse exactly the same texts.
namespace base64 {

enum class Decoder
{
    Portable,
    Ssse3,
    Avx2,
};

bool available(Decoder decoder);
std::optional<std::size_t> decodeWith(Decoder decoder, std::string_view text, std::span<std::uint8_t> out);

} // namespace base64

} // namespace morvane::safe
