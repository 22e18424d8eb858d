/*
 * Checks the fields of push request bodies and copies them out of loosely typed JSON into strings
 * and small structs. Each reader tests a field's type before extracting it, since nlohmann's
 * get<std::string>() throws on another type, and gives up at the first mismatch. A missing member
 * reads as null, so absence and a wrong type fail the same test. Nothing is kept between calls.
 */
#include "relay/push_requests.h"

#include "core/http.h"

#include <algorithm>
#include <array>

namespace morvane::backend {

namespace {

using nlohmann::json;

// validValues refuses a key outside this list, so a new category has to be added here before a
// choice for it can be stored.
const std::array<const char *, 6> kCategories{"communications", "interventions", "surveys",
                                              "tickets",        "materials",     "devices"};

// A member of a JSON object, null when it is missing (a const object has no operator[] for that).
json field(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? json() : *it;
}

bool isUuidValue(const json &value)
{
    return value.is_string() && isUuidText(value.get<std::string>());
}

// The limit counts bytes, not characters: with a limit of 200, 200 bytes pass and 201 are refused,
// as is the empty string.
bool isShortText(const json &value, std::size_t limit)
{
    return value.is_string() && !value.get<std::string>().empty() && value.get<std::string>().size() <= limit;
}

bool validValues(const json &values)
{
    if (!values.is_object())
        return false;
    // An empty object passes, since the loop finds nothing to refuse.
    for (const auto &[key, value] : values.items()) {
        if (!value.is_boolean() || std::find(kCategories.begin(), kCategories.end(), key) == kCategories.end())
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> readPushCompany(const json &body)
{
    if (!body.is_object() || !isUuidValue(field(body, "companyId")))
        return std::nullopt;
    return field(body, "companyId").get<std::string>();
}

std::optional<PushDevice> readPushDevice(const json &body)
{
    // A missing platform is null, which differs from "windows", so it is refused like any other
    // platform.
    if (!body.is_object() || !isShortText(field(body, "installation"), kMaxPushInstallationLength)
        || field(body, "platform") != "windows" || !isShortText(field(body, "credential"), kMaxPushCredentialLength))
        return std::nullopt;
    return PushDevice{field(body, "installation").get<std::string>(), field(body, "credential").get<std::string>()};
}

std::optional<std::string> readPushRegistration(const json &body)
{
    if (!body.is_object() || !isUuidValue(field(body, "id")))
        return std::nullopt;
    return field(body, "id").get<std::string>();
}

std::optional<std::optional<json>> readPushChoices(const json &body)
{
    if (!body.is_object())
        return std::nullopt;
    const json values = field(body, "values");
    // The outer optional says whether the request is valid, the inner one whether it carries
    // choices. A missing or null "values" returns a set outer optional around an empty inner one,
    // which callers must not confuse with nullopt.
    if (values.is_null())
        return std::optional<json>();
    if (!validValues(values))
        return std::nullopt;
    return std::optional<json>(values);
}

std::optional<PushRevocation> readPushRevocation(const json &body)
{
    if (!body.is_object() || !isUuidValue(field(body, "id"))
        || !isShortText(field(body, "token"), kMaxPushRevocationTokenLength))
        return std::nullopt;
    return PushRevocation{field(body, "id").get<std::string>(), field(body, "token").get<std::string>()};
}

std::optional<PushNotice> readPushNotice(const json &body)
{
    if (!body.is_object() || !isUuidValue(field(body, "companyId")) || !field(body, "userIds").is_array()
        || !field(body, "category").is_string() || !field(body, "data").is_object())
        return std::nullopt;
    PushNotice notice{field(body, "companyId").get<std::string>(), {}, field(body, "category").get<std::string>(),
                      field(body, "data")};
    // One malformed id refuses the whole notice. An empty list is accepted, and duplicates are
    // kept in their order.
    for (const json &user : field(body, "userIds")) {
        if (!isUuidValue(user))
            return std::nullopt;
        notice.userIds.push_back(user.get<std::string>());
    }
    return notice;
}

} // namespace morvane::backend
