#include "core/jwt.h"

#include "core/crypto.h"

#include <chrono>
#include <iterator>
#include <list>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace morvane::backend {

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

// What a request's caller is known by: its role, user, session and e-mail, and how and when it
// signed in. The metadata a user keeps (up to 5 KiB) is no part of it, nor is anything else a
// token may carry.
constexpr const char *kCallerClaims[] = {"aud", "exp", "iat", "iss", "sub", "email", "phone",
                                         "role", "aal", "amr", "session_id", "is_anonymous"};

nlohmann::json callerClaimsOf(const nlohmann::json &claims)
{
    nlohmann::json kept = nlohmann::json::object();
    for (const char *key : kCallerClaims)
        if (const auto found = claims.find(key); found != claims.end())
            kept[key] = *found;
    return kept;
}

} // namespace

// Callers' tokens whose signature and claims held, by the SHA-256 of their whole text (signature
// included, so only that very token matches), with the caller's claims as compact JSON and their
// expiry; the least recently used go first once the entries' bytes pass the bound.
struct Jwt::Verified
{
    static constexpr std::size_t kMaxBytes = 4u * 1024 * 1024;
    // An entry's own cost besides its key and claims: its list and hash nodes, string headers.
    static constexpr std::size_t kEntryOverhead = 192;
    // A caller whose claims are larger than this (a test's hand-signed token) is verified each time.
    static constexpr std::size_t kMostClaimsBytes = 2048;
    struct Entry
    {
        std::string key;
        std::string claims;
        std::optional<double> expiry;
        std::size_t cost() const { return key.size() + claims.size() + kEntryOverhead; }
    };
    std::mutex mutex;
    std::list<Entry> entries; // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> byKey;
    std::size_t bytes = 0;

    void erase(std::list<Entry>::iterator entry)
    {
        bytes -= entry->cost();
        byKey.erase(entry->key);
        entries.erase(entry);
    }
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
    return verifyAnew(token, error);
}

std::optional<nlohmann::json> Jwt::verifyCaller(const std::string &token, JwtError *error) const
{
    std::string key = sha256(token);
    {
        std::lock_guard lock(m_verified->mutex);
        const auto found = m_verified->byKey.find(key);
        if (found != m_verified->byKey.end()) {
            const auto entry = found->second;
            if (!entry->expiry || *entry->expiry > static_cast<double>(nowSeconds())) {
                m_verified->entries.splice(m_verified->entries.begin(), m_verified->entries, entry);
                if (error)
                    *error = JwtError::None;
                return nlohmann::json::parse(entry->claims);
            }
            m_verified->erase(entry);
        }
    }
    auto claims = verifyAnew(token, error);
    if (!claims)
        return claims;
    nlohmann::json caller = callerClaimsOf(*claims);
    std::string text = caller.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() <= Verified::kMostClaimsBytes) {
        const auto exp = caller.find("exp");
        std::lock_guard lock(m_verified->mutex);
        if (m_verified->byKey.find(key) == m_verified->byKey.end()) {
            m_verified->entries.push_front({std::move(key), std::move(text),
                                            exp != caller.end() ? std::optional<double>(exp->get<double>()) : std::nullopt});
            m_verified->byKey.emplace(m_verified->entries.front().key, m_verified->entries.begin());
            m_verified->bytes += m_verified->entries.front().cost();
            while (m_verified->bytes > Verified::kMaxBytes)
                m_verified->erase(std::prev(m_verified->entries.end()));
        }
    }
    return caller;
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
