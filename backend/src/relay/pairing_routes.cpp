// Pairing codes on the relay: a company server shows a short code, the application
// redeems it once, before it expires, for a connection file that names the server's
// tunnel address on the relay. In test mode the relay also makes codes on request.
#include "relay/relay_routes.h"

#include "core/body_route.h"
#include "core/crypto.h"
#include "core/http.h"
#include "core/pg.h"

#include <cctype>
#include <string>

namespace morvane::backend {

namespace {

using nlohmann::json;

// Two POST handlers meet through the relay.pairing_codes table. makeCode inserts a row keyed by
// the digest of a random code; redeem hashes the submitted code the same way, claims the matching
// row and builds the connection JSON from its columns. Both sides therefore depend on codeDigest
// and on the 16-character form that isPairingCode accepts. Each handler leases a connection from
// the shared context's pool for its single statement.
constexpr int kDefaultLifetimeSeconds = 600;

// Accepts only the bare upper-case form: the dashed display form has 19 characters and fails on
// length, and a lower-case "a" fails the range check.
bool isPairingCode(const std::string &code)
{
    if (code.size() != 16)
        return false;
    for (const char c : code) {
        // The cast is needed because std::isdigit is undefined for negative values, which a
        // non-ASCII byte becomes where char is signed.
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F'))
            return false;
    }
    return true;
}

// The row keeps this digest instead of the code. Case and dashes change the hash, so insert and
// lookup must pass identical characters.
std::string codeDigest(const std::string &code)
{
    return sha256Hex(code);
}

// Uses the local end of the request's own connection, so the result depends on which address and
// port the client reached.
std::string tunnelUrl(const httplib::Request &request, const std::string &serverId)
{
    const std::string host = request.local_addr.empty() ? std::string("127.0.0.1") : request.local_addr;
    return "https://" + host + ":" + std::to_string(request.local_port) + "/native-tunnel/v1/servers/" + serverId;
}

void redeem(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    // The is_object test must come first, since a string key on an array or number throws. A
    // missing "code" is inserted as null and then fails is_string.
    if (!body || !body->is_object() || !(*body)["code"].is_string() || !isPairingCode((*body)["code"].get<std::string>()))
        return sendJson(response, 400, {{"error", "invalid_code"}});
    PgLease lease = context.pool.acquire();
    try {
        // One statement marks the code used, so two redemptions at once cannot both succeed.
        const PgResult row = pgExec(lease.get(),
                                    "update relay.pairing_codes set redeemed_at = now() "
                                    "where code_hash = decode($1, 'hex') and redeemed_at is null and expires_at > now() "
                                    "returning server_id::text, publishable_key, label, tunnel_url",
                                    {codeDigest((*body)["code"].get<std::string>())});
        // Unknown, expired and already redeemed codes all update zero rows, so the caller gets the
        // same 404 for each.
        if (PQntuples(row.get()) != 1)
            return sendJson(response, 404, {{"error", "code_unavailable"}});
        const std::string serverId = *pgValue(row, 0, 0);
        const auto label = pgValue(row, 0, 2);
        const auto fixedUrl = pgValue(row, 0, 3);
        json file = {{"format", "morvane-connection"},
                     {"version", 1},
                     {"mode", "on_premise"},
                     {"url", fixedUrl ? *fixedUrl : tunnelUrl(request, serverId)},
                     {"publishableKey", *pgValue(row, 0, 1)}};
        file["label"] = label ? json(*label) : json(nullptr);
        sendJson(response, 200, file);
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// Test administration: {"publishableKey"?, "label"?, "expiresInSeconds"?, "tunnelUrl"?}
// → {"code": "XXXX-XXXX-XXXX-XXXX", "serverId": uuid}. The key defaults to the backend's anon key.
void makeCode(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto token = bearerToken(request);
    if (!token || !constantTimeEquals(*token, context.serviceKey))
        return sendJson(response, 401, {{"code", 401}, {"message", "service key required"}});
    auto body = jsonBody(request);
    if (!body || request.body.empty())
        body = json::object();
    if (!body->is_object())
        return sendJson(response, 400, {{"code", "22023"}, {"message", "object expected"}});
    // These lookups add null for absent members. The references survive the later insertions
    // because nlohmann::json keeps objects in a std::map by default.
    const json &key = (*body)["publishableKey"];
    const json &label = (*body)["label"];
    const json &lifetime = (*body)["expiresInSeconds"];
    const json &fixedUrl = (*body)["tunnelUrl"];
    if ((!key.is_null() && !key.is_string()) || (!label.is_null() && !label.is_string())
        || (!lifetime.is_null() && !lifetime.is_number_integer()) || (!fixedUrl.is_null() && !fixedUrl.is_string()))
        return sendJson(response, 400, {{"code", "22023"}, {"message", "bad member type"}});

    // Sixteen hex digits keep 64 bits of the hash; they are upper-cased below because
    // isPairingCode rejects a to f.
    const std::string hex = sha256Hex(randomBytes(16)).substr(0, 16);
    std::string code;
    for (const char c : hex)
        code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // Zero or a negative number gives a row that has already expired, which redeem will not match.
    const int seconds = lifetime.is_null() ? kDefaultLifetimeSeconds : lifetime.get<int>();

    PgLease lease = context.pool.acquire();
    try {
        const PgResult row = pgExec(
            lease.get(),
            "insert into relay.pairing_codes (code_hash, publishable_key, label, tunnel_url, expires_at) "
            "values (decode($1, 'hex'), $2, $3, $4, now() + make_interval(secs => $5::int)) returning server_id::text",
            {codeDigest(code), key.is_string() ? key.get<std::string>() : context.anonKey,
             label.is_string() ? Param(label.get<std::string>()) : Param(),
             fixedUrl.is_string() ? Param(fixedUrl.get<std::string>()) : Param(), std::to_string(seconds)});
        // Dashes are added after hashing, for display only; redeem takes the code without them.
        const std::string shown = code.substr(0, 4) + "-" + code.substr(4, 4) + "-" + code.substr(8, 4) + "-" + code.substr(12, 4);
        sendJson(response, 200, {{"code", shown}, {"serverId", *pgValue(row, 0, 0)}});
    } catch (const PgError &error) {
        sendJson(response, 400, {{"code", error.sqlState()}, {"message", error.what()}});
    }
}

const RelayRouteRegistrar pairingRoutes([](httplib::Server &server, ServerContext &context) {
    // The handlers run after this lambda returns, so they copy a pointer, and the context must
    // outlive the server.
    ServerContext *c = &context;
    server.Post("/native-tunnel/pairing/redeem", withBody([c](const auto &req, auto &res) { redeem(*c, req, res); }));
    if (context.options.test)
        server.Post("/admin/v1/pairing-codes", withBody([c](const auto &req, auto &res) { makeCode(*c, req, res); }));
});

} // namespace

} // namespace morvane::backend
