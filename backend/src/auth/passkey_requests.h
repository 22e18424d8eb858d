#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// What the passkey routes read of a request's JSON body, without a database connection, so that
// the routes and the fuzz target share it. The ceremonies' bytes are decoded here (base64url) and
// judged afterwards by webauthn.h against the stored challenge and key.
namespace morvane::backend {

// A new name for a passkey ("friendly_name", a text or null); none when missing or of another type.
struct PasskeyName
{
    std::optional<std::string> name;
};
std::optional<PasskeyName> readPasskeyName(const nlohmann::json &body);

struct PasskeyAttestation
{
    std::string clientData;  // clientDataJSON
    std::string attestation; // attestationObject
    std::string rawId;
};

struct PasskeyAssertion
{
    std::string clientData;        // clientDataJSON
    std::string authenticatorData;
    std::string signature;
    std::string rawId;
    std::optional<std::string> userHandle;
};

// A ceremony's answer: the challenge it answers and its credential, none when that credential is
// malformed (not a public key, a part missing or not base64url). The routes spend the challenge
// before they judge the credential, so a malformed answer uses it up too.
template <typename Credential> struct PasskeyCeremony
{
    std::string challengeId;
    std::optional<Credential> credential;
};

// None: the body has no "credential" object.
std::optional<PasskeyCeremony<PasskeyAttestation>> readPasskeyRegistration(const nlohmann::json &body);
std::optional<PasskeyCeremony<PasskeyAssertion>> readPasskeySignIn(const nlohmann::json &body);

} // namespace morvane::backend
