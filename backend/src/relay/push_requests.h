#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// What the relay's push routes read of a request's JSON body, without a database connection, so
// that the routes and the fuzz target share it. None: the request is refused as invalid.
namespace morvane::backend {

constexpr std::size_t kMaxPushInstallationLength = 200;
constexpr std::size_t kMaxPushCredentialLength = 4096;
constexpr std::size_t kMaxPushRevocationTokenLength = 200;

// The company every member's push call names ("companyId").
std::optional<std::string> readPushCompany(const nlohmann::json &body);

struct PushDevice
{
    std::string installation;
    std::string credential;
};

// A registration: this installation on Windows, with its credential.
std::optional<PushDevice> readPushDevice(const nlohmann::json &body);

// The registration a call names ("id").
std::optional<std::string> readPushRegistration(const nlohmann::json &body);

// Category choices to merge ("values": category → bool); unset when the call only reads them.
std::optional<std::optional<nlohmann::json>> readPushChoices(const nlohmann::json &body);

struct PushRevocation
{
    std::string registrationId;
    std::string token;
};

std::optional<PushRevocation> readPushRevocation(const nlohmann::json &body);

struct PushNotice
{
    std::string companyId;
    std::vector<std::string> userIds;
    std::string category;
    nlohmann::json data; // an object
};

// A notice queued by the tests' administration.
std::optional<PushNotice> readPushNotice(const nlohmann::json &body);

} // namespace morvane::backend
