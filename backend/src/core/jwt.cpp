#include "core/jwt.h"

#include "core/crypto.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

namespace morvane::backend {

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Tokens whose signature and claims held, by their whole text (signature included, so only that
// very token matches), with their expiry. Bounded: emptied when full.
struct Jwt::Verified
{
    static constexpr std::size_t kMaxTokens = 4096;
    struct Entry
    {
        nlohmann::json claims;
        std::optional<double> expiry;
    };
    std::mutex mutex;
    std::unordered_map<std::string, Entry> tokens;
};

Jwt::Jwt(std::string secret) : m_secret(std::move(secret)), m_verified(std::make_shared<Verified>()) {}

std::string Jwt::sign(const nlohmann::json &claims) const
{
    const std::string header = base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
    const std::string input = header + "." + base64UrlEncode(claims.dump());
    return input + "." + base64UrlEncode(hmacSha256(m_secret, input));
}

std::optional<nlohmann::json> Jwt::verify(const std::string &token, JwtError *error) const
{
    {
        std::lock_guard lock(m_verified->mutex);
        const auto found = m_verified->tokens.find(token);
        if (found != m_verified->tokens.end()) {
            if (!found->second.expiry || *found->second.expiry > static_cast<double>(nowSeconds())) {
                if (error)
                    *error = JwtError::None;
                return found->second.claims;
            }
            m_verified->tokens.erase(found);
        }
    }
    auto claims = verifyAnew(token, error);
    if (claims) {
        const auto exp = claims->find("exp");
        std::lock_guard lock(m_verified->mutex);
        if (m_verified->tokens.size() >= Verified::kMaxTokens)
            m_verified->tokens.clear();
        m_verified->tokens[token] = {*claims, exp != claims->end() ? std::optional<double>(exp->get<double>()) : std::nullopt};
    }
    return claims;
}

std::optional<nlohmann::json> Jwt::verifyAnew(const std::string &token, JwtError *error) const
{
    auto fail = [error](JwtError e) -> std::optional<nlohmann::json> {
        if (error)
            *error = e;
        return std::nullopt;
    };
    const auto firstDot = token.find('.');
    const auto secondDot = firstDot == std::string::npos ? std::string::npos : token.find('.', firstDot + 1);
    if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos)
        return fail(JwtError::Malformed);
    std::string headerText, payloadText, signature;
    if (!base64UrlDecode(std::string_view(token).substr(0, firstDot), headerText)
        || !base64UrlDecode(std::string_view(token).substr(firstDot + 1, secondDot - firstDot - 1), payloadText)
        || !base64UrlDecode(std::string_view(token).substr(secondDot + 1), signature))
        return fail(JwtError::Malformed);
    const auto header = nlohmann::json::parse(headerText, nullptr, false);
    // Compared, never read with value(): an "alg" of another type would throw.
    if (!header.is_object() || header.find("alg") == header.end() || *header.find("alg") != "HS256")
        return fail(JwtError::BadSignature);
    // One spelling per signature: the last character's spare bits must be zero, else four texts
    // would verify as the same token.
    if (base64UrlEncode(signature) != std::string_view(token).substr(secondDot + 1)
        || !constantTimeEquals(signature, hmacSha256(m_secret, std::string_view(token).substr(0, secondDot))))
        return fail(JwtError::BadSignature);
    auto claims = nlohmann::json::parse(payloadText, nullptr, false);
    if (!claims.is_object())
        return fail(JwtError::Malformed);
    if (claims.contains("exp")) {
        if (!claims["exp"].is_number() || claims["exp"].get<double>() <= static_cast<double>(nowSeconds()))
            return fail(JwtError::Expired);
    }
    if (error)
        *error = JwtError::None;
    return claims;
}

} // namespace morvane::backend
