// The relay's push side: this device's registrations for a company's notices, their
// category choices, the queue a poll drains, and revocation by the registration's own token.
#include "relay/relay_routes.h"

#include "core/body_route.h"
#include "core/caller_transaction.h"
#include "core/crypto.h"
#include "core/http.h"
#include "core/pg.h"

#include <array>
#include <string>

namespace morvane::backend {

namespace {

using nlohmann::json;

constexpr int kRegistrationDays = 30;
constexpr std::size_t kMaxInstallationLength = 200;
constexpr std::size_t kMaxCredentialLength = 4096;
constexpr int kPollBatch = 100;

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

bool isShortText(const json &value, std::size_t limit)
{
    return value.is_string() && !value.get<std::string>().empty() && value.get<std::string>().size() <= limit;
}

bool validValues(const json &values)
{
    if (!values.is_object())
        return false;
    for (const auto &[key, value] : values.items()) {
        if (!value.is_boolean() || std::find(kCategories.begin(), kCategories.end(), key) == kCategories.end())
            return false;
    }
    return true;
}

struct Member
{
    Identity caller;
    std::string userId;
    std::string companyId;
    json body;
};

// The signed-in caller, its request and its active membership in the request's company;
// nothing (the answer already sent) otherwise.
std::optional<Member> member(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    TokenProblem problem = TokenProblem::None;
    const auto caller = identify(context, request, problem);
    if (!caller || caller->role != "authenticated" || !caller->userId) {
        sendJson(response, 401, {{"error", "invalid_token"}});
        return std::nullopt;
    }
    auto body = jsonBody(request);
    if (!body || !body->is_object() || !isUuidValue(field(*body, "companyId"))) {
        sendJson(response, 400, {{"error", "invalid_request"}});
        return std::nullopt;
    }
    const std::string companyId = field(*body, "companyId").get<std::string>();
    CallerTransaction transaction(context, *caller);
    const PgResult row = pgExec(transaction.get(), "select public.is_company_member($1::uuid)::text", {companyId});
    if (pgValue(row, 0, 0).value_or("false") != "true") {
        sendJson(response, 403, {{"error", "not_a_member"}});
        return std::nullopt;
    }
    return Member{*caller, *caller->userId, companyId, std::move(*body)};
}

// The caller's own live registration named by the request's "id".
bool ownsRegistration(PGconn *connection, const Member &member)
{
    const json id = field(member.body, "id");
    if (!isUuidValue(id))
        return false;
    const PgResult row = pgExec(connection,
                                "select 1 from relay.push_registrations where id = $1::uuid and company_id = $2::uuid "
                                "and user_id = $3::uuid and expires_at > now()",
                                {id.get<std::string>(), member.companyId, member.userId});
    return PQntuples(row.get()) == 1;
}

template <typename Handler> auto guarded(ServerContext *context, Handler handler)
{
    return withBody([context, handler](const httplib::Request &request, httplib::Response &response) {
        try {
            handler(*context, request, response);
        } catch (const PgError &) {
            sendJson(response, 500, {{"error", "server_error"}});
        }
    });
}

void pushStatus(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    if (member(context, request, response))
        sendJson(response, 200, {{"platforms", json::array({"windows"})}});
}

void registerDevice(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto caller = member(context, request, response);
    if (!caller)
        return;
    const json &body = caller->body;
    if (!isShortText(field(body, "installation"), kMaxInstallationLength) || field(body, "platform") != "windows"
        || !isShortText(field(body, "credential"), kMaxCredentialLength))
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const std::string token = randomToken(32);
    PgLease lease = context.pool.acquire();
    // The same installation registering again gets a new token; its choices stay.
    const PgResult row = pgExec(
        lease.get(),
        "insert into relay.push_registrations (company_id, user_id, installation, platform, revocation_hash, expires_at) "
        "values ($1::uuid, $2::uuid, $3, $4, decode($5, 'hex'), now() + make_interval(days => $6::int)) "
        "on conflict (company_id, user_id, installation) do update set revocation_hash = excluded.revocation_hash, "
        "platform = excluded.platform, expires_at = excluded.expires_at "
        "returning id::text, (extract(epoch from expires_at) * 1000)::bigint::text",
        {caller->companyId, caller->userId, field(body, "installation").get<std::string>(), "windows", sha256Hex(token),
         std::to_string(kRegistrationDays)});
    sendJson(response, 200,
             {{"id", *pgValue(row, 0, 0)},
              {"revocationToken", token},
              {"expires", std::stoll(*pgValue(row, 0, 1))},
              {"platform", "windows"}});
}

void preferences(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto caller = member(context, request, response);
    if (!caller)
        return;
    const json values = field(caller->body, "values");
    if (!values.is_null() && !validValues(values))
        return sendJson(response, 400, {{"error", "invalid_request"}});
    PgLease lease = context.pool.acquire();
    if (!ownsRegistration(lease.get(), *caller))
        return sendJson(response, 404, {{"error", "unknown_registration"}});
    const std::string id = field(caller->body, "id").get<std::string>();
    const PgResult row = values.is_null()
                             ? pgExec(lease.get(), "select categories::text from relay.push_registrations where id = $1::uuid", {id})
                             : pgExec(lease.get(),
                                      "update relay.push_registrations set categories = categories || $2::jsonb "
                                      "where id = $1::uuid returning categories::text",
                                      {id, values.dump()});
    sendJson(response, 200, {{"values", json::parse(*pgValue(row, 0, 0))}});
}

void poll(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto caller = member(context, request, response);
    if (!caller)
        return;
    PgLease lease = context.pool.acquire();
    if (!ownsRegistration(lease.get(), *caller))
        return sendJson(response, 404, {{"error", "unknown_registration"}});
    // Each queued message is handed out once.
    const PgResult rows = pgExec(lease.get(),
                                 "with taken as (delete from relay.push_queue where id in (select id from relay.push_queue "
                                 "where registration_id = $1::uuid order by id limit $2::int) returning id, data) "
                                 "select data::text from taken order by id",
                                 {field(caller->body, "id").get<std::string>(), std::to_string(kPollBatch)});
    json messages = json::array();
    for (int i = 0; i < PQntuples(rows.get()); ++i)
        messages.push_back({{"data", json::parse(*pgValue(rows, i, 0))}});
    sendJson(response, 200, {{"messages", messages}});
}

void devices(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto caller = member(context, request, response);
    if (!caller)
        return;
    PgLease lease = context.pool.acquire();
    const PgResult rows = pgExec(lease.get(),
                                 "select id::text, installation, platform from relay.push_registrations "
                                 "where company_id = $1::uuid and user_id = $2::uuid and expires_at > now() order by created_at",
                                 {caller->companyId, caller->userId});
    json list = json::array();
    for (int i = 0; i < PQntuples(rows.get()); ++i)
        list.push_back({{"id", *pgValue(rows, i, 0)}, {"installation", *pgValue(rows, i, 1)}, {"platform", *pgValue(rows, i, 2)}});
    sendJson(response, 200, {{"devices", list}});
}

// No access token: the registration's own token is the proof, so a device can revoke after a sign-out.
void revokeToken(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    if (!body || !body->is_object() || !isUuidValue(field(*body, "id")) || !isShortText(field(*body, "token"), 200))
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const std::string id = field(*body, "id").get<std::string>();
    PgLease lease = context.pool.acquire();
    const PgResult removed = pgExec(lease.get(),
                                    "delete from relay.push_registrations where id = $1::uuid and revocation_hash = decode($2, 'hex') "
                                    "returning 1",
                                    {id, sha256Hex(field(*body, "token").get<std::string>())});
    if (PQntuples(removed.get()) == 1)
        return sendJson(response, 200, json::object());
    const PgResult left = pgExec(lease.get(), "select 1 from relay.push_registrations where id = $1::uuid", {id});
    // A registration the relay no longer holds is revoked already.
    if (PQntuples(left.get()) == 0)
        return sendJson(response, 200, json::object());
    sendJson(response, 403, {{"error", "invalid_revocation_token"}});
}

// Test administration: {"companyId", "userIds": [...], "category", "data"} → {"queued": n}.
void enqueue(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto token = bearerToken(request);
    if (!token || !constantTimeEquals(*token, context.serviceKey))
        return sendJson(response, 401, {{"error", "service key required"}});
    auto body = jsonBody(request);
    if (!body || !body->is_object() || !isUuidValue(field(*body, "companyId")) || !field(*body, "userIds").is_array()
        || !field(*body, "category").is_string() || !field(*body, "data").is_object())
        return sendJson(response, 400, {{"error", "invalid_request"}});
    json users = json::array();
    for (const json &user : field(*body, "userIds")) {
        if (!isUuidValue(user))
            return sendJson(response, 400, {{"error", "invalid_request"}});
        users.push_back(user);
    }
    PgLease lease = context.pool.acquire();
    const PgResult row = pgExec(lease.get(),
                                "select relay.enqueue_push($1::uuid, array(select jsonb_array_elements_text($2::jsonb)::uuid), $3, $4::jsonb)::text",
                                {field(*body, "companyId").get<std::string>(), users.dump(), field(*body, "category").get<std::string>(),
                                 field(*body, "data").dump()});
    sendJson(response, 200, {{"queued", std::stoi(*pgValue(row, 0, 0))}});
}

const RelayRouteRegistrar pushRoutes([](httplib::Server &server, ServerContext &context) {
    ServerContext *c = &context;
    server.Post("/morvane/push/status", guarded(c, pushStatus));
    server.Post("/morvane/push/register", guarded(c, registerDevice));
    server.Post("/morvane/push/preferences", guarded(c, preferences));
    server.Post("/morvane/push/poll", guarded(c, poll));
    server.Post("/morvane/push/devices", guarded(c, devices));
    server.Post("/morvane/push/revoke-token", guarded(c, revokeToken));
    if (context.options.test)
        server.Post("/morvane/push/test-enqueue", guarded(c, enqueue));
});

} // namespace

} // namespace morvane::backend
