#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace morvane::backend {

enum class JwtError { None, Malformed, BadSignature, Expired };

// HS256 only: a token naming any other algorithm (also "none") is refused.
class Jwt final
{
public:
    explicit Jwt(std::string secret) : m_secret(std::move(secret)) {}

    std::string sign(const nlohmann::json &claims) const;
    std::optional<nlohmann::json> verify(const std::string &token, JwtError *error = nullptr) const;

private:
    std::string m_secret;
};

long long nowSeconds();

} // namespace morvane::backend
