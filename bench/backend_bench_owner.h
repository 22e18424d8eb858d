#pragma once
// For the benches that speak to the backend over HTTP without the application's client: its
// environment file, and a company's owner signed in on a device the company approved, as the
// application signs in. Needs a backend started with --test (its service key creates the user).

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace bench {

inline std::map<std::string, std::string> readBackendEnv(const std::string &path)
{
    std::map<std::string, std::string> env;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
            value = value.substr(1, value.size() - 2);
        env[line.substr(0, eq)] = value;
    }
    return env;
}

// A device credential in the form the backend takes: 43 characters of URL-safe Base64, new each time.
inline std::string credential()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::random_device random;
    std::string text;
    for (int i = 0; i < 43; ++i)
        text.push_back(alphabet[random() % 64]);
    return text;
}

struct BackendOwner
{
    std::string url;
    std::string anonKey;
    std::string serviceKey;
    std::string conninfo; // the superuser's
    std::string userId;
    std::string company;
    std::string token;
};

// A new company with `customers` customers and its owner, signed in; the owner's device is the
// company's first administrator device, which the backend approves by its own rule. Any step that
// fails ends the bench, naming it.
inline BackendOwner signInBackendOwner(const std::map<std::string, std::string> &env, const char *bench, int customers)
{
    const auto value = [&env](const char *key) {
        const auto at = env.find(key);
        return at == env.end() ? std::string() : at->second;
    };
    const auto fail = [bench](const std::string &what) {
        std::fprintf(stderr, "%s: %s\n", bench, what.c_str());
        std::exit(1);
    };
    using nlohmann::json;
    BackendOwner owner{value("MORVANE_BACKEND_URL"), value("MORVANE_BACKEND_ANON_KEY"), value("MORVANE_BACKEND_SERVICE_KEY"),
                       value("MORVANE_BACKEND_PG_CONNINFO"), {}, {}, {}};
    if (owner.url.empty() || owner.serviceKey.empty())
        fail("no backend started with --test in the environment file");
    httplib::Client client(owner.url);
    const httplib::Headers service{{"apikey", owner.anonKey}, {"Authorization", "Bearer " + owner.serviceKey}};
    const auto sql = [&](const std::string &statement, const json &params) {
        auto reply = client.Post("/admin/v1/sql", service, json{{"sql", statement}, {"params", params}}.dump(), "application/json");
        if (!reply || reply->status != 200)
            fail("admin sql: " + (reply ? reply->body : std::string("no answer")));
        return json::parse(reply->body);
    };
    const std::string email =
        "bench-" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "@example.test";
    auto user = client.Post("/admin/v1/users", service, json{{"email", email}, {"password", "Password-1"}}.dump(), "application/json");
    if (!user || user->status != 200)
        fail("cannot create the user");
    owner.userId = json::parse(user->body)["id"];
    owner.company = sql("insert into companies (name) values ('Bench') returning id::text as id", json::array())[0]["id"];
    sql("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)",
        {owner.company, owner.userId});
    if (customers > 0)
        sql("insert into customers (company_id, last_name, city) select $1, 'Cliente ' || g, 'Città'"
            " from generate_series(1, $2::int) g",
            {owner.company, std::to_string(customers)});
    auto session = client.Post("/auth/v1/token?grant_type=password", {{"apikey", owner.anonKey}},
                               json{{"email", email}, {"password", "Password-1"}}.dump(), "application/json");
    if (!session || session->status != 200)
        fail("cannot sign in");
    owner.token = json::parse(session->body)["access_token"];
    auto device = client.Post("/rest/v1/rpc/app_device_command",
                              {{"apikey", owner.anonKey}, {"Authorization", "Bearer " + owner.token}},
                              json{{"action", "register"},
                                   {"input", {{"company_id", owner.company}, {"platform", "windows"}, {"label", "bench"},
                                              {"credential", credential()}}}}
                                  .dump(),
                              "application/json");
    if (!device || device->status != 200 || json::parse(device->body).value("state", "") != "approved")
        fail("the device was not approved: " + (device ? device->body : std::string("no answer")));
    return owner;
}

} // namespace bench
