/*
 * Turns untrusted request input into checked values: a JSON body becomes a reservation only if all
 * four members pass, and a document id is returned unchanged once it passes the same UUID test,
 * with an empty optional for anything else.
 */
#include "relay/hybrid_document_requests.h"

#include "core/http.h"

#include <algorithm>

namespace morvane::backend {

namespace {

bool isLowerHex(const std::string &text, std::size_t length)
{
    return text.size() == length
           && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isUuidString(const nlohmann::json &value)
{
    return value.is_string() && isUuidText(value.get<std::string>());
}

} // namespace

std::optional<DocumentReservationRequest> readDocumentReservation(const nlohmann::json &body)
{
    if (!body.is_object())
        return std::nullopt;
    // A missing key reads as JSON null, which fails each type check below, so absent and mistyped
    // members are refused alike.
    const auto member = [&body](const char *key) {
        const auto it = body.find(key);
        return it == body.end() ? nlohmann::json() : *it;
    };
    const nlohmann::json length = member("length");
    const nlohmann::json sha256 = member("sha256");
    // Each type test must come before its get, which throws on a mismatched type. 12.0 is a float
    // and is refused; 0 passes.
    if (!isUuidString(member("documentId")) || !isUuidString(member("serverId")) || !length.is_number_integer()
        || length.get<long long>() < 0 || !sha256.is_string() || !isLowerHex(sha256.get<std::string>(), 64))
        return std::nullopt;
    return DocumentReservationRequest{member("documentId").get<std::string>(), member("serverId").get<std::string>(),
                                      length.get<long long>(), sha256.get<std::string>()};
}

std::optional<std::string> readDocumentId(const std::string &text)
{
    if (!isUuidText(text))
        return std::nullopt;
    return text;
}

} // namespace morvane::backend
