/*
 * Turns the JSON bodies of passkey requests into typed values, with binary fields
 * base64url-decoded. The registration and sign-in readers first pass through ceremonyOf, then fill
 * in the credential only when its required parts decode. Nothing here verifies a signature or
 * looks up a challenge.
 */
#include "auth/passkey_requests.h"

#include "auth/auth_routes.h"
#include "core/crypto.h"

namespace morvane::backend {

namespace {

using nlohmann::json;

// An absent, non-text, empty or undecodable member all give nullopt, so a present result came from
// non-empty text.
std::optional<std::string> decoded(const json &object, const char *key)
{
    std::string out;
    const std::string text = stringField(object, key);
    if (text.empty() || !base64UrlDecode(text, out))
        return std::nullopt;
    return out;
}

// The credential object and the challenge it answers; none without a credential object.
template <typename Credential> std::optional<PasskeyCeremony<Credential>> ceremonyOf(const json &body, const json *&credential)
{
    if (!body.is_object())
        return std::nullopt;
    const auto found = body.find("credential");
    if (found == body.end() || !found->is_object())
        return std::nullopt;
    // Points into body rather than copying, so it is usable only while body lives unchanged, and
    // only after a non-empty return.
    credential = &*found;
    return PasskeyCeremony<Credential>{stringField(body, "challenge_id"), std::nullopt};
}

} // namespace

// Two levels of absence: {} gives nullopt, {"friendly_name": null} gives a PasskeyName without a
// name, and {"friendly_name": "Key"} gives one holding "Key".
std::optional<PasskeyName> readPasskeyName(const json &body)
{
    if (!body.is_object())
        return std::nullopt;
    const auto found = body.find("friendly_name");
    if (found == body.end() || !(found->is_string() || found->is_null()))
        return std::nullopt;
    return PasskeyName{found->is_string() ? std::optional<std::string>(found->get<std::string>()) : std::nullopt};
}

std::optional<PasskeyCeremony<PasskeyAttestation>> readPasskeyRegistration(const json &body)
{
    const json *credential = nullptr;
    auto ceremony = ceremonyOf<PasskeyAttestation>(body, credential);
    if (!ceremony)
        return std::nullopt;
    const json answer = credential->value("response", json::object());
    const auto clientData = decoded(answer, "clientDataJSON");
    const auto attestation = decoded(answer, "attestationObject");
    const auto rawId = decoded(*credential, "rawId");
    // A malformed credential still returns the ceremony with its challenge id, unlike a missing
    // credential object, which returns nullopt above.
    if (stringField(*credential, "type") == "public-key" && clientData && attestation && rawId)
        ceremony->credential = PasskeyAttestation{*clientData, *attestation, *rawId};
    return ceremony;
}

std::optional<PasskeyCeremony<PasskeyAssertion>> readPasskeySignIn(const json &body)
{
    const json *credential = nullptr;
    auto ceremony = ceremonyOf<PasskeyAssertion>(body, credential);
    if (!ceremony)
        return std::nullopt;
    const json answer = credential->value("response", json::object());
    const auto clientData = decoded(answer, "clientDataJSON");
    const auto authData = decoded(answer, "authenticatorData");
    const auto signature = decoded(answer, "signature");
    const auto rawId = decoded(*credential, "rawId");
    // userHandle stays outside the condition: if it is absent or undecodable, the assertion is
    // still filled, with that part empty.
    if (stringField(*credential, "type") == "public-key" && clientData && authData && signature && rawId)
        ceremony->credential = PasskeyAssertion{*clientData, *authData, *signature, *rawId, decoded(answer, "userHandle")};
    return ceremony;
}

} // namespace morvane::backend
