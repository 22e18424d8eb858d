// The relay's push side: this device's registrations for a company's notices, their
// category choices, the queue a poll drains, and revocation by the registration's own token.
#include "relay/relay_routes.h"

#include "core/body_route.h"
#include "core/caller_transaction.h"
#include "core/crypto.h"
#include "core/http.h"
#include "core/pg.h"
#include "relay/push_requests.h"

#include <array>
#include <string>

namespace morvane::backend {

namespace {

using nlohmann::json;

// Counted from the moment of each registration, so registering again moves the expiry forward.
// Past it, ownsRegistration and devices no longer see the row.
constexpr int kRegistrationDays = 30;
// The most messages one poll takes; the rest stay queued. With 250 waiting, three polls return
// 100, 100 and 50.
constexpr int kPollBatch = 100;

// What member() has established about a request, handed to the handler so that it neither parses
// the body nor checks the membership again.
struct Member
{
    Identity caller;
    // Comes from the verified identity, not from the body, so a request cannot name another user.
    std::string userId;
    std::string companyId;
    // The whole parsed body, from which each handler reads its own further fields.
    json body;
};

// The signed-in caller, its request and its active membership in the request's company;
// nothing (the answer already sent) otherwise.
std::optional<Member> member(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    // The checks run from identity (401) to body (400) to membership (403), and the first failure
    // sends its answer. A handler that gets nullopt must return without writing to the response.
    TokenProblem problem = TokenProblem::None;
    const auto caller = identify(context, request, problem);
    if (!caller || caller->role != "authenticated" || !caller->userId) {
        sendJson(response, 401, {{"error", "invalid_token"}});
        return std::nullopt;
    }
    auto body = jsonBody(request);
    const auto company = body ? readPushCompany(*body) : std::nullopt;
    if (!company) {
        sendJson(response, 400, {{"error", "invalid_request"}});
        return std::nullopt;
    }
    const std::string companyId = *company;
    // The transaction goes out of scope when this function returns, before the handler acquires
    // its own lease from the pool.
    CallerTransaction transaction(context, *caller);
    const PgResult row = pgExec(transaction.get(), "select public.is_company_member($1::uuid)::text", {companyId});
    // A NULL result counts as "false", so only an explicit "true" lets the caller through.
    if (pgValue(row, 0, 0).value_or("false") != "true") {
        sendJson(response, 403, {{"error", "not_a_member"}});
        return std::nullopt;
    }
    return Member{*caller, *caller->userId, companyId, std::move(*body)};
}

// The caller's own live registration named by the request's "id".
bool ownsRegistration(PGconn *connection, const Member &member)
{
    // A missing or malformed id gives false, so callers answer it with the same 404 as an unknown
    // registration. A true result also proves that the id can be read, which is why they
    // dereference readPushRegistration afterwards without testing it.
    const auto id = readPushRegistration(member.body);
    if (!id)
        return false;
    const PgResult row = pgExec(connection,
                                "select 1 from relay.push_registrations where id = $1::uuid and company_id = $2::uuid "
                                "and user_id = $3::uuid and expires_at > now()",
                                {*id, member.companyId, member.userId});
    return PQntuples(row.get()) == 1;
}

// Adapts a handler to withBody and turns a PgError into a 500, so the push handlers need no try
// block of their own. Other exceptions pass through. The context is captured as a pointer and must
// outlive the server's handlers.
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
    // On failure member() has already answered, so there is nothing to do in that case.
    if (member(context, request, response))
        sendJson(response, 200, {{"platforms", json::array({"windows"})}});
}

void registerDevice(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto caller = member(context, request, response);
    if (!caller)
        return;
    const auto device = readPushDevice(caller->body);
    if (!device)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    // Only the token's SHA-256 goes into the table; the token itself appears just in this response
    // and cannot be read back later. On a repeated registration the new hash replaces the old one,
    // so the earlier token stops matching in revokeToken.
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
        {caller->companyId, caller->userId, device->installation, "windows", sha256Hex(token),
         std::to_string(kRegistrationDays)});
    // RETURNING yields a row for the insert and for the update alike, so both values can be
    // dereferenced. The expiry is in milliseconds since the Unix epoch and is sent as a JSON
    // number.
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
    const auto choices = readPushChoices(caller->body);
    if (!choices)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    // Refers into choices. When it is empty, the call only reads the stored categories.
    const std::optional<json> &values = *choices;
    PgLease lease = context.pool.acquire();
    // Must come before the statements below, which select the row by id alone and would otherwise
    // reach another user's registration.
    if (!ownsRegistration(lease.get(), *caller))
        return sendJson(response, 404, {{"error", "unknown_registration"}});
    const std::string id = *readPushRegistration(caller->body);
    // The jsonb operator || merges at the top level: keys in the request overwrite, the others
    // stay. Stored {"tickets": false, "surveys": true} merged with {"tickets": true} becomes true
    // for both. Either branch returns the full set, so reading and changing give the same form of
    // answer.
    const PgResult row = !values
                             ? pgExec(lease.get(), "select categories::text from relay.push_registrations where id = $1::uuid", {id})
                             : pgExec(lease.get(),
                                      "update relay.push_registrations set categories = categories || $2::jsonb "
                                      "where id = $1::uuid returning categories::text",
                                      {id, values->dump()});
    sendJson(response, 200, {{"values", json::parse(*pgValue(row, 0, 0))}});
}

void poll(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto caller = member(context, request, response);
    if (!caller)
        return;
    PgLease lease = context.pool.acquire();
    // The delete below filters by registration id only, so this check is what keeps a caller from
    // draining someone else's queue.
    if (!ownsRegistration(lease.get(), *caller))
        return sendJson(response, 404, {{"error", "unknown_registration"}});
    // Each queued message is handed out once.
    const PgResult rows = pgExec(lease.get(),
                                 "with taken as (delete from relay.push_queue where id in (select id from relay.push_queue "
                                 "where registration_id = $1::uuid order by id limit $2::int) returning id, data) "
                                 "select data::text from taken order by id",
                                 {*readPushRegistration(caller->body), std::to_string(kPollBatch)});
    // The statement sorts after deleting, because DELETE ... RETURNING promises no order; the
    // messages therefore arrive by ascending id. An empty queue answers an empty array.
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
    // Needs no ownsRegistration call: the query itself is bound to the caller's company and user,
    // and it skips expired rows.
    PgLease lease = context.pool.acquire();
    const PgResult rows = pgExec(lease.get(),
                                 "select id::text, installation, platform from relay.push_registrations "
                                 "where company_id = $1::uuid and user_id = $2::uuid and expires_at > now() order by created_at",
                                 {caller->companyId, caller->userId});
    // Starts as an array so that a caller without devices gets [] instead of null.
    json list = json::array();
    for (int i = 0; i < PQntuples(rows.get()); ++i)
        list.push_back({{"id", *pgValue(rows, i, 0)}, {"installation", *pgValue(rows, i, 1)}, {"platform", *pgValue(rows, i, 2)}});
    sendJson(response, 200, {{"devices", list}});
}

// No access token: the registration's own token is the proof, so a device can revoke after a sign-out.
void revokeToken(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    // This handler skips member(), so neither a company nor a user is known here; the id and the
    // token in the body are all it works with.
    auto body = jsonBody(request);
    const auto revocation = body ? readPushRevocation(*body) : std::nullopt;
    if (!revocation)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const std::string &id = revocation->registrationId;
    PgLease lease = context.pool.acquire();
    // The id and the token's hash are matched in the same statement that deletes, so there is no
    // gap between check and removal. Expiry plays no part, so an expired registration can still be
    // revoked.
    const PgResult removed = pgExec(lease.get(),
                                    "delete from relay.push_registrations where id = $1::uuid and revocation_hash = decode($2, 'hex') "
                                    "returning 1",
                                    {id, sha256Hex(revocation->token)});
    if (PQntuples(removed.get()) == 1)
        return sendJson(response, 200, json::object());
    // Reached only when nothing was deleted. It tells a wrong token (the row exists, 403) from a
    // registration that is already gone (200), which lets a device repeat a revocation whose
    // answer it lost.
    const PgResult left = pgExec(lease.get(), "select 1 from relay.push_registrations where id = $1::uuid", {id});
    // A registration the relay no longer holds is revoked already.
    if (PQntuples(left.get()) == 0)
        return sendJson(response, 200, json::object());
    sendJson(response, 403, {{"error", "invalid_revocation_token"}});
}

// Test administration: {"companyId", "userIds": [...], "category", "data"} → {"queued": n}.
void enqueue(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    // The key is checked before the body is parsed, so a caller without it gets 401 whatever it
    // sends. The constant-time comparison keeps the response time from showing how much of a guess
    // matched.
    const auto token = bearerToken(request);
    if (!token || !constantTimeEquals(*token, context.serviceKey))
        return sendJson(response, 401, {{"error", "service key required"}});
    auto body = jsonBody(request);
    const auto notice = body ? readPushNotice(*body) : std::nullopt;
    if (!notice)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    // All ids travel as one JSON array parameter, which the query unpacks into a uuid array;
    // readPushNotice has already checked their form for that cast. Keep the parentheses: with
    // braces, nlohmann may wrap the list in a second array.
    const json users(notice->userIds);
    PgLease lease = context.pool.acquire();
    const PgResult row = pgExec(lease.get(),
                                "select relay.enqueue_push($1::uuid, array(select jsonb_array_elements_text($2::jsonb)::uuid), $3, $4::jsonb)::text",
                                {notice->companyId, users.dump(), notice->category, notice->data.dump()});
    sendJson(response, 200, {{"queued", std::stoi(*pgValue(row, 0, 0))}});
}

// Constructing this static object only records the function; the routes come into being when
// registerRelayRoutes runs it.
const RelayRouteRegistrar pushRoutes([](httplib::Server &server, ServerContext &context) {
    // The handlers run long after this function has returned, so they hold a pointer to the
    // context, not to anything local.
    ServerContext *c = &context;
    server.Post("/morvane/push/status", guarded(c, pushStatus));
    server.Post("/morvane/push/register", guarded(c, registerDevice));
    server.Post("/morvane/push/preferences", guarded(c, preferences));
    server.Post("/morvane/push/poll", guarded(c, poll));
    server.Post("/morvane/push/devices", guarded(c, devices));
    server.Post("/morvane/push/revoke-token", guarded(c, revokeToken));
    // Outside test mode the route is not installed at all.
    if (context.options.test)
        server.Post("/morvane/push/test-enqueue", guarded(c, enqueue));
});

} // namespace

} // namespace morvane::backend
