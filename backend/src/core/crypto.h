#pragma once

#include <string>
#include <string_view>

namespace morvane::backend {

std::string randomBytes(std::size_t count);
std::string randomToken(std::size_t bytes = 32);   // base64url, no padding
std::string base64UrlEncode(std::string_view data);
bool base64UrlDecode(std::string_view text, std::string &out);
std::string sha256(std::string_view data);          // raw digest
std::string sha256Hex(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);
bool constantTimeEquals(std::string_view a, std::string_view b);

} // namespace morvane::backend
