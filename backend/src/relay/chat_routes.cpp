// The relay's chat: access grants for signed-in members, the chat web application, and a
// small chat server it logs in to with the single-use token of its grant.
#include "relay/relay_routes.h"

#include "core/body_route.h"
#include "core/caller_transaction.h"
#include "core/crypto.h"
#include "core/http.h"
#include "core/pg.h"

#include <cstdlib>
#include <regex>
#include <string>

namespace morvane::backend {

// The chat web application's files, built into the server from backend/chat_app.
extern const char *const kChatAppIndexHtml;
extern const char *const kChatAppScript;
extern const char *const kChatAppStyle;

namespace {

using nlohmann::json;

constexpr int kLoginTokenSeconds = 120;
constexpr int kChatSessionSeconds = 12 * 3600;
constexpr std::size_t kMaxParticipants = 50;
constexpr std::size_t kMaxParticipantLength = 200;
constexpr int kSyncBatch = 500;

bool isUuid(const std::string &text)
{
    static const std::regex pattern("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    return std::regex_match(text, pattern);
}

std::string withoutDashes(std::string text)
{
    std::erase(text, '-');
    return text;
}

// The part after ":" in chat user ids: MORVANE_CHAT_SERVER_NAME, else the host the caller reached.
std::string serverName(const httplib::Request &request)
{
    if (const char *name = std::getenv("MORVANE_CHAT_SERVER_NAME"); name && *name)
        return name;
    std::string host = request.get_header_value("Host");
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
        host.erase(colon);
    return host.empty() ? std::string("127.0.0.1") : host;
}

// The origin the caller reached: the stand-in runs on plain HTTP on this machine only.
std::string origin(const httplib::Request &request)
{
    const std::string host = request.get_header_value("Host");
    return "http://" + (host.empty() ? std::string("127.0.0.1") : host);
}

bool validParticipants(const json &participants)
{
    if (!participants.is_array() || participants.size() > kMaxParticipants)
        return false;
    for (const json &entry : participants) {
        if (!entry.is_string() || entry.get<std::string>().size() > kMaxParticipantLength)
            return false;
    }
    return true;
}

void bootstrap(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    TokenProblem problem = TokenProblem::None;
    const auto caller = identify(context, request, problem);
    if (!caller || caller->role != "authenticated" || !caller->userId)
        return sendJson(response, 401, {{"error", "invalid_token"}});
    const auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["companyId"].is_string() || !isUuid((*body)["companyId"].get<std::string>())
        || !validParticipants((*body)["participants"]))
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const std::string companyId = (*body)["companyId"].get<std::string>();
    const std::string &userId = *caller->userId;

    try {
        json members = json::array();
        {
            // The caller's own rights decide: an active member on an approved device.
            CallerTransaction transaction(context, *caller);
            const PgResult member = pgExec(transaction.get(), "select public.is_company_member($1::uuid)::text", {companyId});
            if (pgValue(member, 0, 0).value_or("false") != "true")
                return sendJson(response, 403, {{"error", "not_a_member"}});
            const PgResult rows = pgExec(transaction.get(),
                                         "select user_id::text, coalesce(nullif(trim(concat_ws(' ', first_name, last_name)), ''), "
                                         "email, '') from public.company_members where company_id = $1::uuid and active "
                                         "order by 2, 1",
                                         {companyId});
            for (int i = 0; i < PQntuples(rows.get()); ++i)
                members.push_back({{"id", *pgValue(rows, i, 0)}, {"name", pgValue(rows, i, 1).value_or("")}});
        }
        const std::string chatUserId = "@c_" + withoutDashes(companyId) + "_u_" + withoutDashes(userId) + ":" + serverName(request);
        const std::string token = randomToken(32);
        PgLease lease = context.pool.acquire();
        pgExec(lease.get(),
               "insert into relay.chat_login_tokens (token_hash, company_id, user_id, chat_user_id, expires_at) "
               "values (decode($1, 'hex'), $2::uuid, $3::uuid, $4, now() + make_interval(secs => $5::int))",
               {sha256Hex(token), companyId, userId, chatUserId, std::to_string(kLoginTokenSeconds)});
        sendJson(response, 200,
                 {{"companyId", companyId},
                  {"userId", chatUserId},
                  {"homeserver", origin(request)},
                  {"loginType", "org.matrix.login.jwt"},
                  {"loginToken", token},
                  {"expiresIn", kLoginTokenSeconds},
                  {"members", members}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// Trades a login token, once and in time, for a chat session.
void login(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto body = jsonBody(request);
    if (!body || !body->is_object() || (*body)["type"] != "org.matrix.login.jwt" || !(*body)["token"].is_string())
        return sendJson(response, 400, {{"error", "invalid_request"}});
    try {
        PgLease lease = context.pool.acquire();
        const PgResult row = pgExec(lease.get(),
                                    "update relay.chat_login_tokens set used_at = now() "
                                    "where token_hash = decode($1, 'hex') and used_at is null and expires_at > now() "
                                    "returning company_id::text, user_id::text, chat_user_id",
                                    {sha256Hex((*body)["token"].get<std::string>())});
        if (PQntuples(row.get()) != 1)
            return sendJson(response, 403, {{"error", "invalid_login_token"}});
        const std::string session = randomToken(32);
        pgExec(lease.get(),
               "insert into relay.chat_sessions (token_hash, company_id, user_id, chat_user_id, expires_at) "
               "values (decode($1, 'hex'), $2::uuid, $3::uuid, $4, now() + make_interval(secs => $5::int))",
               {sha256Hex(session), *pgValue(row, 0, 0), *pgValue(row, 0, 1), *pgValue(row, 0, 2),
                std::to_string(kChatSessionSeconds)});
        sendJson(response, 200, {{"access_token", session}, {"user_id", *pgValue(row, 0, 2)}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

struct ChatSession
{
    std::string companyId;
    std::string userId;
};

// The session of the bearer token, while it lasts and its user is still an active member.
std::optional<ChatSession> chatSession(PGconn *connection, const httplib::Request &request)
{
    const auto token = bearerToken(request);
    if (!token)
        return std::nullopt;
    const PgResult row = pgExec(connection,
                                "select s.company_id::text, s.user_id::text from relay.chat_sessions s "
                                "join public.company_members m on m.company_id = s.company_id and m.user_id = s.user_id "
                                "where s.token_hash = decode($1, 'hex') and s.expires_at > now() and m.active",
                                {sha256Hex(*token)});
    if (PQntuples(row.get()) != 1)
        return std::nullopt;
    return ChatSession{*pgValue(row, 0, 0), *pgValue(row, 0, 1)};
}

void sync(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    try {
        PgLease lease = context.pool.acquire();
        const auto session = chatSession(lease.get(), request);
        if (!session)
            return sendJson(response, 401, {{"error", "invalid_session"}});
        const std::string since = request.get_param_value("since");
        long long after = 0;
        if (!since.empty()) {
            try {
                after = std::stoll(since);
            } catch (const std::exception &) {
                return sendJson(response, 400, {{"error", "invalid_since"}});
            }
        }
        const PgResult rows = pgExec(lease.get(),
                                     "select id::text, user_a::text, user_b::text, sender::text, body, transaction_id, "
                                     "(extract(epoch from created_at) * 1000)::bigint::text from relay.chat_messages "
                                     "where company_id = $1::uuid and $2::uuid in (user_a, user_b) and id > $3::bigint "
                                     "order by id limit $4::int",
                                     {session->companyId, session->userId, std::to_string(after), std::to_string(kSyncBatch)});
        json messages = json::array();
        long long next = after;
        for (int i = 0; i < PQntuples(rows.get()); ++i) {
            next = std::stoll(*pgValue(rows, i, 0));
            messages.push_back({{"id", *pgValue(rows, i, 0)},
                                {"roomId", "dm_" + *pgValue(rows, i, 1) + "_" + *pgValue(rows, i, 2)},
                                {"sender", *pgValue(rows, i, 3)},
                                {"text", *pgValue(rows, i, 4)},
                                {"transaction", *pgValue(rows, i, 5)},
                                {"time", std::stoll(*pgValue(rows, i, 6))}});
        }
        sendJson(response, 200, {{"next", std::to_string(next)}, {"messages", messages}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

void send(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["to"].is_string() || !isUuid((*body)["to"].get<std::string>())
        || !(*body)["text"].is_string() || !(*body)["transaction"].is_string())
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const std::string to = (*body)["to"].get<std::string>();
    const std::string text = (*body)["text"].get<std::string>();
    const std::string transaction = (*body)["transaction"].get<std::string>();
    if (text.empty() || text.size() > 16000 || transaction.empty() || transaction.size() > 200)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    try {
        PgLease lease = context.pool.acquire();
        const auto session = chatSession(lease.get(), request);
        if (!session)
            return sendJson(response, 401, {{"error", "invalid_session"}});
        if (to == session->userId)
            return sendJson(response, 400, {{"error", "invalid_request"}});
        // Only to an active member of the same company.
        const PgResult row = pgExec(lease.get(),
                                    "insert into relay.chat_messages (company_id, user_a, user_b, sender, body, transaction_id) "
                                    "select $1::uuid, least($2::uuid, $3::uuid), greatest($2::uuid, $3::uuid), $2::uuid, $4, $5 "
                                    "where exists (select 1 from public.company_members m where m.company_id = $1::uuid "
                                    "and m.user_id = $3::uuid and m.active) "
                                    "on conflict (sender, transaction_id) do nothing returning id::text",
                                    {session->companyId, session->userId, to, text, transaction});
        if (PQntuples(row.get()) == 1)
            return sendJson(response, 200, {{"id", *pgValue(row, 0, 0)}});
        const PgResult earlier = pgExec(lease.get(),
                                        "select id::text from relay.chat_messages where sender = $1::uuid and transaction_id = $2",
                                        {session->userId, transaction});
        if (PQntuples(earlier.get()) == 1)
            return sendJson(response, 200, {{"id", *pgValue(earlier, 0, 0)}});
        sendJson(response, 403, {{"error", "not_a_member"}});
    } catch (const PgError &error) {
        sendJson(response, error.sqlState() == "23514" ? 400 : 500, {{"error", "invalid_request"}});
    }
}

void serveAppFile(httplib::Response &response, const char *content, const char *type)
{
    // The page runs only its own files: no inline script, no other origin, never inside another page.
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                        "img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", "no-store");
    response.set_content(content, type);
}

const RelayRouteRegistrar registrar([](httplib::Server &server, ServerContext &context) {
    ServerContext *c = &context;
    server.Post("/morvane/bootstrap", withBody([c](const auto &req, auto &res) { bootstrap(*c, req, res); }));
    // Ticket threads need the self-ticketing access check, which does not exist yet.
    server.Post("/morvane/ticket", withBody([](const auto &, auto &res) {
        sendJson(res, 403, {{"error", "ticket_access_unavailable"}});
    }));
    server.Post("/chat/v1/login", withBody([c](const auto &req, auto &res) { login(*c, req, res); }));
    server.Get("/chat/v1/sync", [c](const auto &req, auto &res) { sync(*c, req, res); });
    server.Post("/chat/v1/send", withBody([c](const auto &req, auto &res) { send(*c, req, res); }));
    server.Get("/app/index.html", [](const auto &, auto &res) { serveAppFile(res, kChatAppIndexHtml, "text/html; charset=utf-8"); });
    server.Get("/app/app.js", [](const auto &, auto &res) { serveAppFile(res, kChatAppScript, "text/javascript; charset=utf-8"); });
    server.Get("/app/app.css", [](const auto &, auto &res) { serveAppFile(res, kChatAppStyle, "text/css; charset=utf-8"); });
});

} // namespace

} // namespace morvane::backend
