// The relay's side of a company's own server: the installation redeems a one-time activation code
// for a node token, then reports its heartbeat with that token. A node becomes one of the
// company's hybrid document destinations under its own id; disabling or deleting it (a database
// trigger) makes that destination unavailable, and its token opens nothing any more.
#include "relay/relay_routes.h"

#include "core/body_route.h"
#include "core/crypto.h"
#include "core/http.h"
#include "core/pg.h"

#include <cctype>
#include <chrono>
#include <string>

namespace morvane::backend {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxFieldLength = 200;

// The code as the installation's user typed it: dashes, blanks and case do not matter.
std::optional<std::string> normalizedCode(const std::string &typed)
{
    static const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string code;
    for (const char c : typed) {
        if (c == '-' || c == ' ')
            continue;
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (alphabet.find(upper) == std::string::npos)
            return std::nullopt;
        code.push_back(upper);
        if (code.size() > 16)
            return std::nullopt;
    }
    if (code.size() != 16)
        return std::nullopt;
    return code;
}

// An optional text member: absent or null binds NULL; anything else than a short text is refused.
bool optionalText(const json &body, const char *key, Param &out)
{
    if (!body.contains(key) || body[key].is_null())
        return true;
    if (!body[key].is_string() || body[key].get<std::string>().size() > kMaxFieldLength)
        return false;
    out = body[key].get<std::string>();
    return true;
}

void activate(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    // Codes are guessed from somewhere: each client has the sign-in's budget of attempts.
    if (!context.limiter.allow("activate|client|" + request.remote_addr, context.options.attemptsPerClient,
                               std::chrono::seconds(context.options.rateWindow))) {
        response.set_header("Retry-After", std::to_string(context.options.rateWindow));
        return sendJson(response, 429, {{"error", "too_many_attempts"}});
    }
    auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["code"].is_string())
        return sendJson(response, 400, {{"error", "invalid_code"}});
    const auto code = normalizedCode((*body)["code"].get<std::string>());
    if (!code)
        return sendJson(response, 400, {{"error", "invalid_code"}});
    Param machineName, operatingSystem, localIp, version, build;
    if (!optionalText(*body, "machine_name", machineName) || !optionalText(*body, "operating_system", operatingSystem)
        || !optionalText(*body, "local_ip", localIp) || !optionalText(*body, "version", version)
        || !optionalText(*body, "build_number", build))
        return sendJson(response, 400, {{"error", "invalid_request"}});

    const std::string token = randomToken(32);
    PgLease lease = context.pool.acquire();
    try {
        PgTransaction tx(lease.get());
        // One statement marks the code used, so two redemptions at once cannot both succeed.
        const PgResult used = pgExec(lease.get(),
                                     "update public.server_activation_codes set used_at = now() "
                                     "where code_sha256 = $1 and used_at is null and revoked_at is null and expires_at > now() "
                                     "returning id::text, company_id::text, name",
                                     {sha256Hex(*code)});
        if (PQntuples(used.get()) != 1)
            return sendJson(response, 404, {{"error", "code_unavailable"}});
        const std::string codeId = *pgValue(used, 0, 0);
        const std::string companyId = *pgValue(used, 0, 1);
        const PgResult node = pgExec(lease.get(),
                                     "insert into public.server_nodes (company_id, name, machine_name, operating_system, local_ip, "
                                     "version, build_number, token_sha256) values ($1::uuid, $2, $3, $4, $5, $6, $7, $8) "
                                     "returning id::text",
                                     {companyId, pgValue(used, 0, 2), machineName, operatingSystem, localIp, version, build,
                                      sha256Hex(token)});
        const std::string serverId = *pgValue(node, 0, 0);
        pgExec(lease.get(), "update public.server_activation_codes set used_by_server = $2::uuid where id = $1::uuid",
               {codeId, serverId});
        pgExec(lease.get(), "insert into relay.document_servers (id, company_id, label) values ($1::uuid, $2::uuid, $3)",
               {serverId, companyId, machineName});
        tx.commit();
        sendJson(response, 200, {{"server_id", serverId}, {"company_id", companyId}, {"node_token", token}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

void heartbeat(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto token = bearerToken(request);
    if (!token || token->empty())
        return sendJson(response, 401, {{"error", "unauthorized"}});
    auto body = jsonBody(request);
    if (!body || request.body.empty())
        body = json::object();
    Param version, build;
    if (!body->is_object() || !optionalText(*body, "version", version) || !optionalText(*body, "build_number", build)
        || (body->contains("tunnel_up") && !(*body)["tunnel_up"].is_boolean()))
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const bool tunnelUp = body->value("tunnel_up", false);
    PgLease lease = context.pool.acquire();
    try {
        // The database clock stamps the beat: the modes the backend offers are judged by it.
        const PgResult row = pgExec(lease.get(),
                                    "update public.server_nodes set last_heartbeat_at = now(), tunnel_up = $2::boolean, "
                                    "version = coalesce($3, version), build_number = coalesce($4, build_number), updated_at = now() "
                                    "where token_sha256 = $1 and status <> 'disabled' and disabled_at is null "
                                    "returning id::text, last_heartbeat_at",
                                    {sha256Hex(*token), tunnelUp ? "true" : "false", version, build});
        if (PQntuples(row.get()) != 1)
            return sendJson(response, 401, {{"error", "unauthorized"}});
        sendJson(response, 200, {{"server_id", *pgValue(row, 0, 0)}, {"last_heartbeat_at", *pgValue(row, 0, 1)}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

const RelayRouteRegistrar serverNodeRoutes([](httplib::Server &server, ServerContext &context) {
    ServerContext *c = &context;
    server.Post("/servers/v1/activate", withBody([c](const auto &req, auto &res) { activate(*c, req, res); }));
    server.Post("/servers/v1/heartbeat", withBody([c](const auto &req, auto &res) { heartbeat(*c, req, res); }));
});

} // namespace

} // namespace morvane::backend
