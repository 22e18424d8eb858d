#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane::backend {

// Where a request head ends (just past its blank line), or npos while it is incomplete.
std::size_t headEnd(const std::string &buffer);

// How the body after a head ends: a known length (0 without one), or unknown (chunked), in
// which case the connection is not used for another request. Not valid: a Content-Length that is
// not plain digits, or several that differ, as no one can tell where its body ends (RFC 9112,
// 6.3); a line ended by a bare LF (the library skips such lines, so a head ending "\r\n\n" would
// read on into the body or the next request); more than one Host line (RFC 9112, 3.2). The
// request is refused (400) and the connection closed.
struct Framing
{
    bool known = true;
    bool valid = true;
    unsigned long long length = 0;
};

// Longer lengths are refused before they are read as a number; far beyond any body limit.
inline constexpr std::size_t kMaxLengthDigits = 15;

// The framing the header lines of `head` declare (its first line, the request line, is skipped).
Framing framingOf(std::string_view head);

} // namespace morvane::backend
