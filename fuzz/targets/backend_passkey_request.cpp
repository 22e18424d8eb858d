// The passkey routes: a request's JSON body (a new name, or a ceremony's answer), read as those
// routes read it, and what a credential read from it hands to the WebAuthn checks.
#include "fuzz_input.h"

#include "auth/passkey_requests.h"
#include "auth/webauthn.h"
#include "core/body_route.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace morvane::backend;
    const std::string_view text = fuzz::text(data, size);
    if (!jsonNestingWithin(text, kMaxJsonDepth))
        return 0;
    const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
    if (body.is_discarded())
        return 0;
    if (const auto name = readPasskeyName(body))
        fuzz::check(body.at("friendly_name").is_null() != name->name.has_value(), "a name is the text given, or none for null");
    if (const auto registration = readPasskeyRegistration(body)) {
        fuzz::check(body.at("credential").is_object(), "a ceremony answers with a credential object");
        if (const auto &credential = registration->credential) {
            fuzz::check(!credential->clientData.empty() && !credential->attestation.empty() && !credential->rawId.empty(),
                        "a credential read has every part");
            std::string problem;
            (void)webauthn::parseClientData(credential->clientData);
            if (const auto authData = webauthn::noneAttestationAuthData(credential->attestation, problem))
                (void)webauthn::parseAuthenticatorData(*authData, problem);
        }
    }
    if (const auto signIn = readPasskeySignIn(body)) {
        if (const auto &credential = signIn->credential) {
            fuzz::check(!credential->clientData.empty() && !credential->authenticatorData.empty()
                            && !credential->signature.empty() && !credential->rawId.empty(),
                        "an assertion read has every part");
            fuzz::check(!credential->userHandle || !credential->userHandle->empty(), "a user handle given is not empty");
            std::string problem;
            (void)webauthn::parseClientData(credential->clientData);
            (void)webauthn::parseAuthenticatorData(credential->authenticatorData, problem);
        }
    }
    return 0;
}
