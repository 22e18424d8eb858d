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
    // A token verified before is answered from memory (its expiry checked again): a client sends
    // the same token with every request, and its signature and claims need checking only once.
    std::optional<nlohmann::json> verify(const std::string &token, JwtError *error = nullptr) const;

private:
    std::optional<nlohmann::json> verifyAnew(const std::string &token, JwtError *error) const;

    std::string m_secret;
    struct Verified;
    std::shared_ptr<Verified> m_verified;
};

long long nowSeconds();

} // namespace morvane::backend
