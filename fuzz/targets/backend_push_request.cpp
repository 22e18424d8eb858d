// The relay's push routes: a request's JSON body, as every reader of those routes takes it after
// the body's depth check. What a reader hands on is what the statements then bind.
#include "fuzz_input.h"

#include "core/body_route.h"
#include "core/http.h"
#include "relay/push_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace morvane::backend;
    const std::string_view text = fuzz::text(data, size);
    if (!jsonNestingWithin(text, kMaxJsonDepth))
        return 0;
    const nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
    if (body.is_discarded())
        return 0;
    if (const auto company = readPushCompany(body))
        fuzz::check(isUuidText(*company), "a company is a UUID");
    if (const auto device = readPushDevice(body))
        fuzz::check(!device->installation.empty() && device->installation.size() <= kMaxPushInstallationLength
                        && !device->credential.empty() && device->credential.size() <= kMaxPushCredentialLength,
                    "an installation and a credential are short texts");
    if (const auto registration = readPushRegistration(body))
        fuzz::check(isUuidText(*registration), "a registration is a UUID");
    if (const auto choices = readPushChoices(body); choices && *choices)
        for (const auto &[category, chosen] : (*choices)->items())
            fuzz::check(chosen.is_boolean() && !category.empty(), "a choice is a category's boolean");
    if (const auto revocation = readPushRevocation(body))
        fuzz::check(isUuidText(revocation->registrationId) && !revocation->token.empty()
                        && revocation->token.size() <= kMaxPushRevocationTokenLength,
                    "a revocation names a registration and a short token");
    if (const auto notice = readPushNotice(body)) {
        fuzz::check(isUuidText(notice->companyId) && notice->data.is_object(), "a notice names a company and carries an object");
        for (const std::string &user : notice->userIds)
            fuzz::check(isUuidText(user), "a notice's users are UUIDs");
    }
    return 0;
}
