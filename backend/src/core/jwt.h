#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace morvane::backend {

enum class JwtError { None, Malformed, BadSignature, Expired };

// HS256 only: a token naming any other algorithm (also "none") is refused.
class Jwt final
{
public:
    explicit Jwt(std::string secret);

    std::string sign(const nlohmann::json &claims) const;
    // The token's whole claims, verified anew (a signed link's, read once).
    std::optional<nlohmann::json> verify(const std::string &token, JwtError *error = nullptr) const;
    // Of a caller's token only the claims that identify the caller (kCallerClaims: no metadata),
    // the same whether verified now or before: a token verified before is answered from memory
    // (its expiry checked again), since a client sends the same token with every request. The
    // memory is bounded in bytes and shared by every copy of this Jwt (the API's and the relay's).
    std::optional<nlohmann::json> verifyCaller(const std::string &token, JwtError *error = nullptr) const;

private:
    std::optional<nlohmann::json> verifyAnew(const std::string &token, JwtError *error) const;

    std::string m_secret;
    struct Verified;
    std::shared_ptr<Verified> m_verified;
};

long long nowSeconds();

} // namespace morvane::backend
