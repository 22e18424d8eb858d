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
std::string hexOf(std::string_view bytes); // lowercase
std::string hmacSha256(std::string_view key, std::string_view data);
bool constantTimeEquals(std::string_view a, std::string_view b);

// SHA-256 of data that arrives in pieces (a streamed upload).
class Sha256Stream final
{
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream &) = delete;
    Sha256Stream &operator=(const Sha256Stream &) = delete;
    void update(std::string_view data);
    std::string hexDigest(); // once, at the end

private:
    void *m_context;
};

} // namespace morvane::backend
