// The relay's chat: access grants for signed-in members, the chat web application, and a
// small chat server it logs in to with the single-use token of its grant.
#include "relay/relay_routes.h"

#include "core/body_route.h"
#include "core/caller_transaction.h"
#include "core/crypto.h"
#include "core/http.h"
#include "core/pg.h"
#include "relay/chat_requests.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace morvane::backend {

// The chat web application's files, built into the server from backend/chat_app.
extern const char *const kChatAppIndexHtml;
extern const char *const kChatAppScript;
extern const char *const kChatAppStyle;

namespace {

using nlohmann::json;

// Both lifetimes are in seconds and are added to the database's now(): two minutes to use a grant,
// 12 * 3600 = 43200 for the session it opens.
constexpr int kLoginTokenSeconds = 120;
constexpr int kChatSessionSeconds = 12 * 3600;
constexpr std::size_t kMaxParticipantLength = 200;
// The ceiling for spooling an upload, 52428800 bytes, equal to the largest limit in
// chatAttachmentLimit. Raising a type's limit above it has no effect unless this is raised too.
constexpr std::size_t kMaxAttachmentBytes = 50u * 1024 * 1024;

// A uuid of 36 characters becomes 32 hex digits, so the underscores in room and chat user ids
// remain clear separators.
std::string withoutDashes(std::string text)
{
    std::erase(text, '-');
    return text;
}

// The part after ":" in chat user ids: MORVANE_CHAT_SERVER_NAME, else the host the caller reached.
std::string serverName(const httplib::Request &request)
{
    // A variable that is set but empty counts as unset.
    if (const char *name = std::getenv("MORVANE_CHAT_SERVER_NAME"); name && *name)
        return name;
    std::string host = request.get_header_value("Host");
    // "relay:8080" becomes "relay". A host with "]" is a bracketed IPv6 address, full of colons,
    // and is left as it is.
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

// The list may be empty but must be there: a missing key reads as null, which is not an array.
// Entry lengths are counted in bytes.
bool validParticipants(const json &participants)
{
    if (!participants.is_array() || participants.size() > kMaxChatParticipants)
        return false;
    for (const json &entry : participants) {
        if (!entry.is_string() || entry.get<std::string>().size() > kMaxParticipantLength)
            return false;
    }
    return true;
}

// Issues a company chat grant: identify the caller, check the body, read membership and the member
// list as the caller, then store a login token's hash and answer with the token itself. login
// trades that token for a session.
void bootstrap(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    TokenProblem problem = TokenProblem::None;
    const auto caller = identify(context, request, problem);
    if (!caller || caller->role != "authenticated" || !caller->userId)
        return sendJson(response, 401, {{"error", "invalid_token"}});
    auto body = jsonBody(request);
    // The is_object test must come first, because [] with a text key throws on an array or a plain
    // value. On this non-const object a missing key is added as null, so absent fields fall to the
    // type tests that follow.
    if (!body || !body->is_object() || !(*body)["companyId"].is_string()
        || !isUuidText((*body)["companyId"].get<std::string>()) || !validParticipants((*body)["participants"]))
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const std::string companyId = (*body)["companyId"].get<std::string>();
    const std::string &userId = *caller->userId;

    try {
        json members = json::array();
        PgLease lease = context.pool.acquire();
        {
            // The caller's own rights decide: an active member on an approved device, in a session
            // that has not ended (a new chat session is never minted from a dead one).
            PgTransaction transaction(lease.get());
            try {
                actAs(lease.get(), *caller);
            } catch (const SessionEnded &) {
                return sendJson(response, 401, {{"error", "invalid_token"}});
            }
            const PgResult member = pgExec(lease.get(), "select public.is_company_member($1::uuid)::text", {companyId});
            // A null result counts as false, so membership has to be confirmed explicitly.
            if (pgValue(member, 0, 0).value_or("false") != "true")
                return sendJson(response, 403, {{"error", "not_a_member"}});
            // Runs inside the same transaction as the membership check, still as the caller. The
            // name falls back from the joined first and last names to the email and then to an
            // empty string; nullif turns a blank name into null so that coalesce moves on. The id
            // as second sort key keeps people with equal names in a steady order.
            const PgResult rows = pgExec(lease.get(),
                                         "select user_id::text, coalesce(nullif(trim(concat_ws(' ', first_name, last_name)), ''), "
                                         "email, '') from public.company_members where company_id = $1::uuid and active "
                                         "order by 2, 1",
                                         {companyId});
            for (int i = 0; i < PQntuples(rows.get()); ++i)
                members.push_back({{"id", *pgValue(rows, i, 0)}, {"name", pgValue(rows, i, 1).value_or("")}});
            // The block ends here, before the token is written, so the insert below runs outside
            // the transaction that acts as the caller.
            transaction.commit();
        }
        // The shape is "@c_", the company's 32 digits, "_u_", the user's 32 digits, ":" and the
        // server name. One person in two companies therefore has two chat user ids.
        const std::string chatUserId = "@c_" + withoutDashes(companyId) + "_u_" + withoutDashes(userId) + ":" + serverName(request);
        const std::string token = randomToken(32);
        // The table receives the SHA-256 hash and the plain token leaves in the reply alone, so
        // the stored row cannot be used to log in. The expiry comes from the database clock, the
        // same one login compares it with. Without a text session_id claim an empty string is
        // stored.
        pgExec(lease.get(),
               "insert into relay.chat_login_tokens (token_hash, company_id, user_id, chat_user_id, expires_at, session_id) "
               "values (decode($1, 'hex'), $2::uuid, $3::uuid, $4, now() + make_interval(secs => $5::int), $6)",
               {sha256Hex(token), companyId, userId, chatUserId, std::to_string(kLoginTokenSeconds),
                caller->claims.is_object() && caller->claims.contains("session_id") && caller->claims["session_id"].is_string()
                    ? caller->claims["session_id"].get<std::string>()
                    : std::string()});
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

// The id follows from the ticket alone, so ticketAccess and ticketRoomOf arrive at the same room
// without a lookup. Changing the format would cut sessions off from the rooms already stored.
std::string ticketRoomId(const std::string &ticketId)
{
    return "ticket_" + withoutDashes(ticketId);
}

// A grant for one ticket's thread: the self-ticketing rules decide, run as the caller, and the
// ticket must be of the company the body names. The session it opens reaches that room only.
void ticketAccess(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    TokenProblem problem = TokenProblem::None;
    const auto caller = identify(context, request, problem);
    if (!caller || caller->role != "authenticated" || !caller->userId)
        return sendJson(response, 401, {{"error", "invalid_token"}});
    auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["companyId"].is_string()
        || !isUuidText((*body)["companyId"].get<std::string>()) || !(*body)["ticketId"].is_string()
        || !isUuidText((*body)["ticketId"].get<std::string>()) || !validParticipants((*body)["participants"]))
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const std::string companyId = (*body)["companyId"].get<std::string>();
    const std::string ticketId = (*body)["ticketId"].get<std::string>();
    const std::string &userId = *caller->userId;
    try {
        PgLease lease = context.pool.acquire();
        {
            PgTransaction transaction(lease.get());
            try {
                actAs(lease.get(), *caller);
            } catch (const SessionEnded &) {
                return sendJson(response, 401, {{"error", "invalid_token"}});
            }
            std::optional<std::string> grantedCompany;
            try {
                // The operator ->> takes companyId out of the returned JSON as text, and gives
                // null when the key is missing, which the comparison below treats as a denial.
                const PgResult access = pgExec(
                    lease.get(), "select public.self_ticketing_message_access($1::uuid) ->> 'companyId'", {ticketId});
                grantedCompany = pgValue(access, 0, 0);
            } catch (const PgError &error) {
                // In PostgreSQL 42501 is insufficient_privilege and P0001 is an exception raised
                // by a function. Both are the rule saying no and become a 403; another state is a
                // real failure and goes on to the outer handler, which answers 500.
                if (error.sqlState() == "42501" || error.sqlState() == "P0001")
                    return sendJson(response, 403, {{"error", "ticket_access_denied"}});
                throw;
            }
            // A ticket that belongs to another company gets the same answer as a denied one, so
            // the reply does not tell the two apart.
            if (!grantedCompany || *grantedCompany != companyId)
                return sendJson(response, 403, {{"error", "ticket_access_denied"}});
            transaction.commit();
        }
        // From here on the right is confirmed, so a refused caller leaves no room and no
        // membership behind.
        const std::string roomId = ticketRoomId(ticketId);
        // Runs at each grant; the first creates the room and later ones find it and change
        // nothing.
        pgExec(lease.get(),
               "insert into relay.chat_rooms (id, company_id, kind, name) values ($1, $2::uuid, 'ticket', 'Ticket') "
               "on conflict (id) do nothing",
               {roomId, companyId});
        // The grant itself makes the user a member of the room. isMemberOf and the room query in
        // state both join on this row, so without it the new session would see no room and could
        // send nothing.
        pgExec(lease.get(),
               "insert into relay.chat_room_members (room_id, user_id) values ($1, $2::uuid) on conflict do nothing",
               {roomId, userId});
        json members = json::array();
        // A thread mixes company members and ticketing accounts, so names are looked up in both
        // tables. The left joins keep a person found in neither, with an empty name, and the
        // member's name and email take precedence over the account's email.
        const PgResult rows = pgExec(lease.get(),
                                     "select x.user_id::text, coalesce(nullif(trim(concat_ws(' ', m.first_name, m.last_name)), ''), "
                                     "m.email, a.email, '') from relay.chat_room_members x "
                                     "left join public.company_members m on m.company_id = $2::uuid and m.user_id = x.user_id "
                                     "left join public.self_ticketing_accounts a on a.company_id = $2::uuid "
                                     "and a.user_id = x.user_id and a.status = 'active' "
                                     "where x.room_id = $1 order by 2, 1",
                                     {roomId, companyId});
        for (int i = 0; i < PQntuples(rows.get()); ++i)
            members.push_back({{"id", *pgValue(rows, i, 0)}, {"name", pgValue(rows, i, 1).value_or("")}});
        // The "@t_" prefix with the ticket's digits keeps this id apart from the "@c_" id the same
        // person has in the company chat.
        const std::string chatUserId = "@t_" + withoutDashes(ticketId) + "_u_" + withoutDashes(userId) + ":" + serverName(request);
        const std::string token = randomToken(32);
        // The ticket id stored with the token is what confines the session: login copies it to the
        // session row, and ticketRoomOf later derives the one reachable room from it. Leaving it
        // out would turn this into a company grant.
        pgExec(lease.get(),
               "insert into relay.chat_login_tokens (token_hash, company_id, user_id, chat_user_id, expires_at, session_id, ticket_id) "
               "values (decode($1, 'hex'), $2::uuid, $3::uuid, $4, now() + make_interval(secs => $5::int), $6, $7::uuid)",
               {sha256Hex(token), companyId, userId, chatUserId, std::to_string(kLoginTokenSeconds),
                caller->claims.is_object() && caller->claims.contains("session_id") && caller->claims["session_id"].is_string()
                    ? caller->claims["session_id"].get<std::string>()
                    : std::string(),
                ticketId});
        sendJson(response, 200,
                 {{"companyId", companyId},
                  {"userId", chatUserId},
                  {"homeserver", origin(request)},
                  {"loginType", "org.matrix.login.jwt"},
                  {"loginToken", token},
                  {"expiresIn", kLoginTokenSeconds},
                  {"members", members},
                  {"ticketId", ticketId},
                  {"role", "ticket"},
                  {"ticketRoomId", roomId}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// Trades a login token, once and in time, for a chat session.
void login(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    // A missing type or token reads as null, which neither equals the expected text nor is a
    // string, so it is refused here.
    if (!body || !body->is_object() || (*body)["type"] != "org.matrix.login.jwt" || !(*body)["token"].is_string())
        return sendJson(response, 400, {{"error", "invalid_request"}});
    try {
        PgLease lease = context.pool.acquire();
        // Checking and marking the token is one statement. When two logins arrive with the same
        // token, the second waits for the row, then finds used_at set and gets nothing back. A
        // select followed by an update would let both through.
        const PgResult row = pgExec(lease.get(),
                                    "update relay.chat_login_tokens set used_at = now() "
                                    "where token_hash = decode($1, 'hex') and used_at is null and expires_at > now() "
                                    "returning company_id::text, user_id::text, chat_user_id, session_id, ticket_id::text",
                                    {sha256Hex((*body)["token"].get<std::string>())});
        // Unknown, used and expired tokens all return no row and share one answer.
        if (PQntuples(row.get()) != 1)
            return sendJson(response, 403, {{"error", "invalid_login_token"}});
        const std::string session = randomToken(32);
        // As with the login token, the database keeps the hash; chatSession hashes the bearer
        // token again to find this row. The ticket id is handed on as the optional it was read as:
        // replacing a null by an empty string would fail the cast to uuid.
        pgExec(lease.get(),
               "insert into relay.chat_sessions (token_hash, company_id, user_id, chat_user_id, expires_at, session_id, ticket_id) "
               "values (decode($1, 'hex'), $2::uuid, $3::uuid, $4, now() + make_interval(secs => $5::int), $6, $7::uuid)",
               {sha256Hex(session), *pgValue(row, 0, 0), *pgValue(row, 0, 1), *pgValue(row, 0, 2),
                std::to_string(kChatSessionSeconds), pgValue(row, 0, 3).value_or(""), pgValue(row, 0, 4)});
        sendJson(response, 200, {{"access_token", session}, {"user_id", *pgValue(row, 0, 2)}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// What a valid bearer token stands for, copied from its row. sessionId is empty when the grant's
// claims had no session_id, and ticketId is empty for a company session.
struct ChatSession
{
    std::string companyId;
    std::string userId;
    std::string sessionId;
    std::string ticketId; // a ticket's thread: the session reaches that room only
};

// The session of the bearer token, while it lasts and its user is still an active member.
std::optional<ChatSession> chatSession(PGconn *connection, const httplib::Request &request)
{
    const auto token = bearerToken(request);
    if (!token)
        return std::nullopt;
    // A ticket session's user may be a customer's contact, no member: its right is the ticket's,
    // asked in rightsOf.
    const PgResult row = pgExec(connection,
                                "select s.company_id::text, s.user_id::text, s.session_id, coalesce(s.ticket_id::text, '') "
                                "from relay.chat_sessions s "
                                "left join public.company_members m on m.company_id = s.company_id and m.user_id = s.user_id "
                                "where s.token_hash = decode($1, 'hex') and s.expires_at > now() "
                                "and (s.ticket_id is not null or m.active)",
                                {sha256Hex(*token)});
    // No row means an unknown or expired token, or a company session whose membership is inactive
    // or gone. In the last case the left join gives m.active as null, which the where clause does
    // not accept.
    if (PQntuples(row.get()) != 1)
        return std::nullopt;
    return ChatSession{*pgValue(row, 0, 0), *pgValue(row, 0, 1), pgValue(row, 0, 2).value_or(""),
                       pgValue(row, 0, 3).value_or("")};
}

// What the member may do now, asked of the backend's own rules as that member on the device
// of the sign-in the session came from: a right withdrawn meanwhile counts at once.
struct ChatRights
{
    // Each right starts as false and has to be granted, so a path that returns early or is cut
    // short by an exception denies.
    bool member = false;
    bool view = false;
    bool send = false;
    bool boardView = false;
    bool boardPublish = false;
    // Set independently of boardView, unlike boardPublish; state and clearBoard combine the two
    // themselves.
    bool administrator = false;
};

// Rebuilds the caller's identity from the stored session and evaluates the rules as that identity
// in a short transaction of its own. openCall runs this before a handler opens a transaction on
// the same connection. SessionEnded from actAs passes up to openCall, which turns it into a 401.
ChatRights rightsOf(PGconn *connection, const ChatSession &session)
{
    Identity identity;
    identity.role = "authenticated";
    identity.userId = session.userId;
    identity.claims = {{"sub", session.userId}, {"role", "authenticated"}, {"session_id", session.sessionId}};
    // On the connection the request already holds: a second lease could wait for ever on a full pool.
    PgTransaction transaction(connection);
    actAs(connection, identity);
    if (!session.ticketId.empty()) {
        // The ticket's own rule, as at the grant: a revoked contact or a withdrawn right ends it.
        ChatRights rights;
        try {
            const PgResult access = pgExec(
                connection, "select public.self_ticketing_message_access($1::uuid) ->> 'companyId'", {session.ticketId});
            // A null answer becomes an empty string, which cannot equal the company id stored with
            // the session.
            rights.member = pgValue(access, 0, 0).value_or("") == session.companyId;
        } catch (const PgError &error) {
            // The two refusal states leave member false, which openCall answers as an invalid
            // session. Other errors must not pass for a withdrawn right, so they are thrown on.
            if (error.sqlState() != "42501" && error.sqlState() != "P0001")
                throw;
        }
        // After a refused query the transaction is in PostgreSQL's failed state, where a COMMIT
        // acts as a rollback. The branch writes nothing of its own, so either ending is fine.
        transaction.commit();
        // Access to the ticket gives reading and writing together. The board rights and
        // administrator stay false, which keeps a ticket session away from the company's board.
        rights.view = rights.member;
        rights.send = rights.member;
        return rights;
    }
    // The six columns are read by position below; a column added or moved here needs the same
    // change in the yes calls.
    const PgResult row = pgExec(connection,
                                "select public.is_company_member($1::uuid)::text, "
                                "public.member_feature_allowed($1::uuid, 'chat.view')::text, "
                                "public.member_feature_allowed($1::uuid, 'chat.send')::text, "
                                "public.member_feature_allowed($1::uuid, 'board.view')::text, "
                                "public.member_feature_allowed($1::uuid, 'board.publish')::text, "
                                "public.has_company_role($1::uuid, array['owner', 'admin'])::text",
                                {session.companyId});
    transaction.commit();
    // The booleans are cast to text, so a granted right is the word "true"; a null counts as no.
    const auto yes = [&row](int column) { return pgValue(row, 0, column).value_or("false") == "true"; };
    ChatRights rights;
    rights.member = yes(0);
    if (!rights.member)
        return rights;
    rights.view = yes(1);
    // Sending needs viewing: with chat.send allowed but chat.view withdrawn, send is false.
    // Handlers can therefore test send alone. boardPublish depends on boardView in the same way.
    rights.send = rights.view && yes(2);
    rights.boardView = yes(3);
    rights.boardPublish = rights.boardView && yes(4);
    rights.administrator = yes(5);
    return rights;
}

// One fixed room per company, so the board can be read before its room row exists: the query just
// finds no notices.
std::string boardRoomId(const std::string &companyId)
{
    return "board_" + withoutDashes(companyId);
}

// Resolves the session and its rights; answers the request itself when either is missing.
struct ChatCall
{
    ChatSession session;
    ChatRights rights;
};

std::optional<ChatCall> openCall(PGconn *connection, const httplib::Request &request, httplib::Response &response)
{
    const auto session = chatSession(connection, request);
    if (!session) {
        sendJson(response, 401, {{"error", "invalid_session"}});
        return std::nullopt;
    }
    // The rights start out all false. When SessionEnded interrupts rightsOf they stay that way,
    // and the member check below sends the refusal.
    ChatCall call{*session, {}};
    try {
        call.rights = rightsOf(connection, *session);
    } catch (const SessionEnded &) {
        // The sign-in the chat session came from has ended.
    }
    // An ended sign-in, a lost membership and a withdrawn ticket right look to the client like an
    // unknown token: 401 with invalid_session.
    if (!call.rights.member) {
        sendJson(response, 401, {{"error", "invalid_session"}});
        return std::nullopt;
    }
    return call;
}

void refuseForbidden(httplib::Response &response, const char *reason)
{
    sendJson(response, 403, {{"error", reason}});
}

// The one room a ticket session reaches; empty for a company session, which never sees ticket rooms.
std::string ticketRoomOf(const ChatCall &call)
{
    return call.session.ticketId.empty() ? std::string() : ticketRoomId(call.session.ticketId);
}

// Decides whether this session may touch a room, by four tests at once: the room is of the
// session's company, the user is a member, the room is not a board, and the kind suits the
// session. With $4 empty, ticket rooms are excluded; otherwise the id must be that one ticket's
// room. A ticket session that names a "g_" room gets no row, even where its user is a member of
// that group.
bool isMemberOf(PGconn *connection, const ChatCall &call, const std::string &roomId)
{
    const PgResult row = pgExec(connection,
                                "select 1 from relay.chat_rooms r join relay.chat_room_members m on m.room_id = r.id "
                                "where r.id = $1 and r.company_id = $2::uuid and r.kind <> 'board' and m.user_id = $3::uuid "
                                "and (case when $4 = '' then r.kind <> 'ticket' else r.id = $4 end)",
                                {roomId, call.session.companyId, call.session.userId, ticketRoomOf(call)});
    return PQntuples(row.get()) == 1;
}

// Reads the columns by their position in kMessageColumns, so the two must change together. Columns
// read with a plain * must not be null; the others have a default.
json messageJson(const PgResult &rows, int i)
{
    // Parsing runs with exceptions off: broken text gives a discarded value, which is not an
    // array, and the message then goes out with an empty file list.
    json files = json::parse(pgValue(rows, i, 5).value_or("[]"), nullptr, false);
    return {{"id", std::stoll(*pgValue(rows, i, 0))},
            {"roomId", *pgValue(rows, i, 1)},
            {"sender", *pgValue(rows, i, 2)},
            {"text", pgValue(rows, i, 3).value_or("")},
            {"time", std::stoll(*pgValue(rows, i, 4))},
            {"files", files.is_array() ? files : json::array()},
            {"transaction", pgValue(rows, i, 6).value_or("")},
            {"acked", pgValue(rows, i, 7).value_or("false") == "true"}};
}

// A query using this list must name its message rows g and pass the user's id as $2. The id keeps
// its numeric type and the name "id", so an outer query can sort by number; as text, 100 would
// come before 99. The time is in milliseconds since the epoch.
constexpr const char *kMessageColumns =
    "g.id as id, g.room_id, g.sender::text, g.body, (extract(epoch from g.created_at) * 1000)::bigint::text, "
    "g.files::text, g.transaction_id, "
    "exists (select 1 from relay.chat_board_acks a where a.message_id = g.id and a.user_id = $2::uuid)::text";

// Serves two queries: the newest messages per room in a first state call, and the page length in
// older.
constexpr int kFirstPage = 50;
// Caps what state calls the whole board to its newest notices; earlier ones stay stored but are
// not sent.
constexpr int kBoardNotices = 200;

// Everything the page draws: the member's rights, the rooms, new messages and the whole board.
void state(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    try {
        PgLease lease = context.pool.acquire();
        const auto call = openCall(lease.get(), request, response);
        if (!call)
            return;
        // Read after openCall, so a request without a valid session gets 401 even when its "since"
        // is malformed.
        const auto asked = readChatSince(request.get_param_value("since"));
        if (!asked)
            return sendJson(response, 400, {{"error", "invalid_since"}});
        const long long since = *asked;
        const std::string &company = call->session.companyId;
        const std::string &user = call->session.userId;
        json rooms = json::array();
        json messages = json::array();
        // Starts at the caller's own position, so an answer without new messages hands the same
        // value back instead of sending the client to the beginning.
        long long next = since;
        // Without the view right rooms and messages stay empty lists and next does not move; the
        // rest of the answer is still sent.
        if (call->rights.view) {
            // A message counts as unread when its id is above both marks and someone else sent it:
            // with read_up_to 40 and hidden_up_to 55, counting starts at 56. The preview respects
            // hidden_up_to as well, while lastId is the room's highest id regardless. Sorting by
            // column 8 puts the latest activity first; it is left as a number for that reason.
            // Rooms without messages share 0 and follow by creation time.
            const PgResult rows = pgExec(
                lease.get(),
                "select r.id, r.kind, r.name, m.hidden_up_to::text, "
                "(select json_agg(x.user_id order by x.user_id) from relay.chat_room_members x where x.room_id = r.id)::text, "
                "(select count(*) from relay.chat_room_messages g where g.room_id = r.id "
                " and g.id > greatest(m.read_up_to, m.hidden_up_to) and g.sender <> $2::uuid)::text, "
                "(select g.body from relay.chat_room_messages g where g.room_id = r.id and g.id > m.hidden_up_to "
                " order by g.id desc limit 1), "
                "coalesce((select max(g.id) from relay.chat_room_messages g where g.room_id = r.id), 0) "
                "from relay.chat_rooms r join relay.chat_room_members m on m.room_id = r.id and m.user_id = $2::uuid "
                "where r.company_id = $1::uuid and r.kind <> 'board' and not m.hidden "
                "and (case when $3 = '' then r.kind <> 'ticket' else r.id = $3 end) "
                "order by 8 desc, r.created_at desc",
                {company, user, ticketRoomOf(*call)});
            for (int i = 0; i < PQntuples(rows.get()); ++i) {
                // json_agg arrives as text and is parsed again, so that the page receives a real
                // array rather than a string.
                json members = json::parse(pgValue(rows, i, 4).value_or("[]"), nullptr, false);
                rooms.push_back({{"id", *pgValue(rows, i, 0)},
                                 {"kind", *pgValue(rows, i, 1)},
                                 {"name", pgValue(rows, i, 2).value_or("")},
                                 {"hiddenUpTo", std::stoll(*pgValue(rows, i, 3))},
                                 {"members", members.is_array() ? members : json::array()},
                                 {"unread", std::stoll(*pgValue(rows, i, 5))},
                                 {"preview", pgValue(rows, i, 6).value_or("")},
                                 {"lastId", std::stoll(*pgValue(rows, i, 7))}});
            }
            // The first call takes the latest page of each room; later ones what is new.
            const std::string sql =
                std::string("select ") + kMessageColumns +
                " from (select g.*, row_number() over (partition by g.room_id order by g.id desc) as n "
                "       from relay.chat_room_messages g join relay.chat_room_members m "
                "       on m.room_id = g.room_id and m.user_id = $2::uuid "
                "       join relay.chat_rooms r on r.id = g.room_id and r.kind <> 'board' "
                "       and (case when $5 = '' then r.kind <> 'ticket' else r.id = $5 end) "
                "       where g.company_id = $1::uuid and g.id > m.hidden_up_to and g.id > $3::bigint) g "
                "where $3::bigint > 0 or g.n <= $4::int order by g.id limit 1000";
            // In the subquery n is 1 for a room's newest message. With since 0 the rows with n up
            // to 50 pass; with since 812 every id above 812 passes, whatever its n. The limit of
            // 1000 applies after sorting by ascending id, so a longer backlog loses its newest
            // end, and the next call continues from the last id received. Sorting the other way
            // would make the client skip messages.
            const PgResult found = pgExec(lease.get(), sql, {company, user, std::to_string(since), std::to_string(kFirstPage),
                                                             ticketRoomOf(*call)});
            for (int i = 0; i < PQntuples(found.get()); ++i) {
                messages.push_back(messageJson(found, i));
                // Takes the highest id actually sent, not the highest stored, so a backlog cut by
                // the limit is picked up by the next call.
                next = std::max(next, messages.back()["id"].get<long long>());
            }
        }
        json board = json::array();
        if (call->rights.boardView) {
            // The inner query picks the newest 200 notices and the outer one puts them back in
            // ascending order. "since" plays no part, so fresh acknowledgements and a cleared
            // board show at the next call. Notices do not move next.
            const PgResult found = pgExec(lease.get(),
                                          std::string("select * from (select ") + kMessageColumns +
                                              " from relay.chat_room_messages g where g.room_id = $1 "
                                              "order by g.id desc limit $3::int) b order by b.id",
                                          {boardRoomId(company), user, std::to_string(kBoardNotices)});
            for (int i = 0; i < PQntuples(found.get()); ++i)
                board.push_back(messageJson(found, i));
        }
        // next goes out as text, the form in which it returns as "since". "admin" asks for the
        // same pair of rights as clearBoard, so the page and the route agree on who may clear.
        sendJson(response, 200,
                 {{"next", std::to_string(next)},
                  {"features",
                   {{"chat.view", call->rights.view},
                    {"chat.send", call->rights.send},
                    {"board.view", call->rights.boardView},
                    {"board.publish", call->rights.boardPublish}}},
                  {"admin", call->rights.administrator && call->rights.boardView},
                  {"rooms", rooms},
                  {"messages", messages},
                  {"board", board}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// Older messages of one room, before the oldest the page holds.
void older(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    try {
        PgLease lease = context.pool.acquire();
        const auto call = openCall(lease.get(), request, response);
        if (!call)
            return;
        const std::string roomId = request.get_param_value("roomId");
        // Unlike "since", "before" has no default: readChatEventId refuses an empty text.
        const auto asked = readChatEventId(request.get_param_value("before"));
        if (!asked)
            return sendJson(response, 400, {{"error", "invalid_request"}});
        const long long before = *asked;
        // The right is tested first, so a member without it costs no further query. A room that
        // does not exist is answered like one the caller is not in.
        if (!call->rights.view || !isMemberOf(lease.get(), *call, roomId))
            return refuseForbidden(response, "not_allowed");
        // The inner query takes the 50 newest messages below "before", the outer one returns them
        // oldest first. If the room holds ids 1 to 299, before 300 gives 250 to 299. With
        // hidden_up_to at 280 it gives 281 to 299, so paging back does not revive what the member
        // deleted.
        const PgResult found = pgExec(
            lease.get(),
            std::string("select * from (select ") + kMessageColumns +
                " from relay.chat_room_messages g join relay.chat_room_members m on m.room_id = g.room_id "
                "and m.user_id = $2::uuid where g.room_id = $1 and g.id < $3::bigint and g.id > m.hidden_up_to "
                "order by g.id desc limit $4::int) o order by o.id",
            {roomId, call->session.userId, std::to_string(before), std::to_string(kFirstPage)});
        json messages = json::array();
        for (int i = 0; i < PQntuples(found.get()); ++i)
            messages.push_back(messageJson(found, i));
        sendJson(response, 200, {{"messages", messages}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// Stores one message once per transaction; answers its id.
void storeMessage(PGconn *connection, const ChatCall &call, const std::string &roomId, const std::string &text,
                  const json &files, const std::string &transaction, httplib::Response &response)
{
    // Message, reappearing room and attachment binding are committed together, so a reader does
    // not see the message before its files belong to the room.
    PgTransaction tx(connection);
    // PostgreSQL needs a unique index on exactly (sender, transaction_id) for this clause. A
    // client that repeats a send with the same transaction gets no row here and falls through to
    // the lookup below. The pair does not include the room, so a sender's transaction must be
    // unique across rooms.
    const PgResult row = pgExec(connection,
                                "insert into relay.chat_room_messages (company_id, room_id, sender, body, files, transaction_id) "
                                "values ($1::uuid, $2, $3::uuid, $4, $5::jsonb, $6) "
                                "on conflict (sender, transaction_id) do nothing returning id::text",
                                {call.session.companyId, roomId, call.session.userId, text, files.dump(), transaction});
    if (PQntuples(row.get()) == 1) {
        // A new message brings the room back to those who had deleted it.
        pgExec(connection, "update relay.chat_room_members set hidden = false where room_id = $1 and hidden", {roomId});
        // Binds the files to the room. From then on the lookup in send accepts them for this room
        // alone, and downloadAttachment opens them to its members.
        pgExec(connection, "update relay.chat_attachments set room_id = $1 where id = any($2::bigint[])",
               {roomId, [&files] {
                    // Builds a PostgreSQL array literal: ids 7 and 9 give "{7,9}". Past the
                    // opening brace the size exceeds 1, which is when a comma is due. No files
                    // give "{}", which matches no row.
                    std::string ids = "{";
                    for (const json &file : files)
                        ids += (ids.size() > 1 ? "," : "") + std::to_string(file["id"].get<long long>());
                    return ids + "}";
                }()});
        tx.commit();
        return sendJson(response, 200, {{"id", *pgValue(row, 0, 0)}});
    }
    tx.commit();
    // A repeat answers with the first message's id; its text and files are left as they were
    // stored, even if the repeat carries others. The id is empty when that message no longer
    // exists.
    const PgResult earlier = pgExec(connection,
                                    "select id::text from relay.chat_room_messages where sender = $1::uuid and transaction_id = $2",
                                    {call.session.userId, transaction});
    sendJson(response, 200, {{"id", pgValue(earlier, 0, 0).value_or("")}});
}

// Checks the body before taking a connection, then in turn the session, the send right, the room
// and each file. Storing is left to storeMessage, so a refusal on the way leaves nothing written.
void send(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    const auto message = body ? readChatMessage(*body) : std::nullopt;
    if (!message)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const std::string &roomId = message->roomId;
    const std::string &text = message->text;
    try {
        PgLease lease = context.pool.acquire();
        const auto call = openCall(lease.get(), request, response);
        if (!call)
            return;
        if (!call->rights.send)
            return refuseForbidden(response, "chat_send_not_allowed");
        if (!isMemberOf(lease.get(), *call, roomId))
            return refuseForbidden(response, "not_a_room_member");
        json files = json::array();
        for (const long long id : message->fileIds) {
            // Only the sender's own uploads that no other room holds.
            const PgResult file = pgExec(lease.get(),
                                         "select name, mime from relay.chat_attachments where id = $1::bigint "
                                         "and uploader = $2::uuid and company_id = $3::uuid and (room_id is null or room_id = $4)",
                                         {std::to_string(id), call->session.userId,
                                          call->session.companyId, roomId});
            // One file that does not qualify refuses the whole message. An unknown id, someone
            // else's upload and a file bound to another room are not told apart.
            if (PQntuples(file.get()) != 1)
                return refuseForbidden(response, "attachment_not_allowed");
            // Name and mime come from the attachment's row, not from the request, and are stored
            // inside the message, where messageJson reads them back.
            files.push_back({{"id", id}, {"name", *pgValue(file, 0, 0)}, {"mime", *pgValue(file, 0, 1)}});
        }
        storeMessage(lease.get(), *call, roomId, text, files, message->transaction, response);
    } catch (const PgError &error) {
        // 23514 is PostgreSQL's check_violation: the content broke a rule of the table, which is
        // the request's fault, hence 400. Other database errors give 500.
        sendJson(response, error.sqlState() == "23514" ? 400 : 500, {{"error", "invalid_request"}});
    }
}

// A conversation with one colleague (found again when it exists) or a new group.
void openChat(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    const auto opening = body ? readChatOpening(*body) : std::nullopt;
    if (!opening)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const std::vector<std::string> &members = opening->members;
    // readChatOpening has already ensured that a request without a name lists exactly one member,
    // on which members.front() below relies.
    const bool group = opening->groupName.has_value();
    const std::string name = opening->groupName.value_or(std::string());
    try {
        PgLease lease = context.pool.acquire();
        const auto call = openCall(lease.get(), request, response);
        if (!call)
            return;
        // A ticket session stays in its ticket's room.
        if (!call->session.ticketId.empty())
            return refuseForbidden(response, "not_allowed");
        if (!call->rights.send)
            return refuseForbidden(response, "chat_send_not_allowed");
        // An array literal such as "{a,b}" for the two queries that cast it to uuid[]. The
        // elements go in unquoted, which works because readChatOpening let through nothing but
        // uuid texts.
        std::string list = "{";
        for (const std::string &member : members) {
            // The caller is added by the membership insert further down. Accepting it here would
            // allow a direct room with oneself.
            if (member == call->session.userId)
                return sendJson(response, 400, {{"error", "invalid_request"}});
            list += (list.size() > 1 ? "," : "") + member;
        }
        list += "}";
        const PgResult count = pgExec(lease.get(),
                                      "select count(distinct user_id)::text from public.company_members "
                                      "where company_id = $1::uuid and active and user_id = any($2::uuid[])",
                                      {call->session.companyId, list});
        // Counting distinct active members covers three mistakes at once: someone inactive,
        // someone of another company and a repeated id each make the count smaller. Three entries
        // of which two are the same give 2, not 3, and are refused.
        if (std::stoul(*pgValue(count, 0, 0)) != members.size())
            return refuseForbidden(response, "not_a_member");
        std::string roomId;
        // Room, members and the caller's flag are stored together, so a failure halfway leaves no
        // room without members.
        PgTransaction tx(lease.get());
        if (group) {
            // A random id means that each request opens a separate group, even with the same name
            // and people.
            roomId = "g_" + withoutDashes(*pgValue(pgExec(lease.get(), "select gen_random_uuid()::text"), 0, 0));
            pgExec(lease.get(),
                   "insert into relay.chat_rooms (id, company_id, kind, name, created_by) values ($1, $2::uuid, 'group', $3, $4::uuid)",
                   {roomId, call->session.companyId, name, call->session.userId});
        } else {
            const std::string &other = members.front();
            // Sorting the two ids gives both sides the same room: whether A opens it with B or B
            // with A, the id is "dm_", the company, the lower and the higher. The insert then
            // finds the existing row and leaves it alone.
            const std::string low = std::min(other, call->session.userId);
            const std::string high = std::max(other, call->session.userId);
            roomId =
                "dm_" + withoutDashes(call->session.companyId) + "_" + withoutDashes(low) + "_" + withoutDashes(high);
            pgExec(lease.get(),
                   "insert into relay.chat_rooms (id, company_id, kind, created_by) values ($1, $2::uuid, 'direct', $3::uuid) "
                   "on conflict (id) do nothing",
                   {roomId, call->session.companyId, call->session.userId});
        }
        // The || operator appends the caller to the listed members. People already in the room
        // keep their row, and with it their read and hidden marks.
        pgExec(lease.get(),
               "insert into relay.chat_room_members (room_id, user_id) select $1, u from unnest($2::uuid[] || $3::uuid) u "
               "on conflict (room_id, user_id) do nothing",
               {roomId, list, call->session.userId});
        // Opened again after "Elimina chat": the room comes back, its old messages stay out.
        pgExec(lease.get(), "update relay.chat_room_members set hidden = false where room_id = $1 and user_id = $2::uuid",
               {roomId, call->session.userId});
        // A colleague who had hidden the room is not touched here; storeMessage brings it back for
        // them with the next message.
        tx.commit();
        sendJson(response, 200, {{"roomId", roomId}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// Puts a notice on the board by way of storeMessage, so a repeated transaction answers the earlier
// id here too. Testing boardPublish is enough, since rightsOf grants it only together with
// boardView.
void publish(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    const auto notice = body ? readChatNotice(*body) : std::nullopt;
    if (!notice)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    try {
        PgLease lease = context.pool.acquire();
        const auto call = openCall(lease.get(), request, response);
        if (!call)
            return;
        if (!call->rights.boardPublish)
            return refuseForbidden(response, "board_publish_not_allowed");
        const std::string roomId = boardRoomId(call->session.companyId);
        // The board's room comes into being with the first notice. No member rows are added:
        // access goes by the board rights, and isMemberOf leaves this kind out, so the ordinary
        // room routes do not reach it.
        pgExec(lease.get(),
               "insert into relay.chat_rooms (id, company_id, kind, name) values ($1, $2::uuid, 'board', '') "
               "on conflict (id) do nothing",
               {roomId, call->session.companyId});
        storeMessage(lease.get(), *call, roomId, notice->text, json::array(), notice->transaction, response);
    } catch (const PgError &error) {
        // The same split as in send: a violated table check is the request's fault, the rest a
        // server error.
        sendJson(response, error.sqlState() == "23514" ? 400 : 500, {{"error", "invalid_request"}});
    }
}

// Deletes the notices for the whole company, not just from the caller's view. The room row stays,
// so a later publish simply finds it.
void clearBoard(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    try {
        PgLease lease = context.pool.acquire();
        const auto call = openCall(lease.get(), request, response);
        if (!call)
            return;
        // rightsOf sets administrator without regard to boardView, so both have to be tested.
        if (!call->rights.administrator || !call->rights.boardView)
            return refuseForbidden(response, "board_clear_not_allowed");
        pgExec(lease.get(), "delete from relay.chat_room_messages where room_id = $1",
               {boardRoomId(call->session.companyId)});
        sendJson(response, 200, json::object());
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// Records that the caller has seen a notice; state then reports it as "acked" through the exists
// test in kMessageColumns. Viewing the board is enough, no publishing right is needed.
void acknowledge(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    auto body = jsonBody(request);
    const auto eventId = body ? readChatAcknowledgement(*body) : std::nullopt;
    if (!eventId)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    try {
        PgLease lease = context.pool.acquire();
        const auto call = openCall(lease.get(), request, response);
        if (!call)
            return;
        if (!call->rights.boardView)
            return refuseForbidden(response, "board_view_not_allowed");
        // Selecting from the messages ties the id to the company's own board: an id from a chat
        // room, another company or a cleared board selects nothing. That case and a repeated
        // acknowledgement both insert no row and still answer 200, so a client can repeat the call
        // freely.
        const PgResult row = pgExec(lease.get(),
                                    "insert into relay.chat_board_acks (message_id, user_id) "
                                    "select g.id, $3::uuid from relay.chat_room_messages g where g.id = $1::bigint and g.room_id = $2 "
                                    "on conflict do nothing returning 1",
                                    {std::to_string(*eventId),
                                     boardRoomId(call->session.companyId), call->session.userId});
        (void)row;
        sendJson(response, 200, json::object());
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// "Elimina chat" (the room leaves this member's list; the others keep theirs) and "read".
void markRoom(ServerContext &context, const httplib::Request &request, httplib::Response &response, bool hide)
{
    auto body = jsonBody(request);
    const auto room = body ? readChatRoom(*body) : std::nullopt;
    if (!room)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const std::string roomId = *room;
    try {
        PgLease lease = context.pool.acquire();
        const auto call = openCall(lease.get(), request, response);
        if (!call)
            return;
        // Testing membership first means the update below has a row to act on, and that boards and
        // rooms out of the session's reach are refused.
        if (!call->rights.view || !isMemberOf(lease.get(), *call, roomId))
            return refuseForbidden(response, "not_a_room_member");
        // Both marks take the room's highest id at this moment, or 0 for an empty room. Hiding at
        // id 120 sets hidden_up_to to 120; when message 121 arrives, storeMessage clears hidden,
        // but the mark stays, so the room returns with 121 alone. Both statements take the same
        // two parameters, and the user_id test confines them to the caller's row.
        pgExec(lease.get(),
               hide ? "update relay.chat_room_members set hidden = true, hidden_up_to = coalesce((select max(id) from "
                      "relay.chat_room_messages where room_id = $1), 0) where room_id = $1 and user_id = $2::uuid"
                    : "update relay.chat_room_members set read_up_to = coalesce((select max(id) from "
                      "relay.chat_room_messages where room_id = $1), 0) where room_id = $1 and user_id = $2::uuid",
               {roomId, call->session.userId});
        sendJson(response, 200, json::object());
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// Files here are named by the attachment's numeric id. The name given at upload is kept in the
// database and does not become part of a path.
std::filesystem::path attachmentsDir(const ServerContext &context)
{
    return context.options.dataDir / "relay" / "chat-attachments";
}

// Name and type come from the query, so the check works before the body has arrived.
// admitAttachment calls it with the declared size, uploadAttachment with the real one.
bool validAttachment(const httplib::Request &request, std::size_t size)
{
    return chatAttachmentAllowed(request.get_param_value("name"), request.get_param_value("mime"), size);
}

// Before a byte of the file is read: a live session that may send, and a name, type and declared
// size the attachment rules allow. The file counts against the session's user's spool quota.
std::optional<std::string> admitAttachment(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    // A negative length is checked as 1, which passes the size rule and leaves name and type to
    // decide; casting it directly would give a huge size and a refusal. The real size is checked
    // in uploadAttachment.
    const long long declared = declaredLength(request);
    if (!validAttachment(request, declared < 0 ? 1 : static_cast<std::size_t>(declared))) {
        sendJson(response, 400, {{"error", "invalid_attachment"}});
        return std::nullopt;
    }
    // The lease belongs to this function, so no connection is held while the file is being
    // received.
    PgLease lease = context.pool.acquire();
    const auto call = openCall(lease.get(), request, response);
    if (!call)
        return std::nullopt;
    if (!call->rights.send) {
        refuseForbidden(response, "chat_send_not_allowed");
        return std::nullopt;
    }
    return call->session.userId;
}

// Runs once the body is spooled to disk and turns it into an attachment that belongs to its
// uploader but to no room yet. storeMessage assigns the room when the file is sent.
void uploadAttachment(ServerContext &context, const httplib::Request &request, httplib::Response &response,
                      const SpooledBody &body)
{
    // Now with the bytes actually received, since the admission check had at most a declared size
    // to go by.
    if (!validAttachment(request, body.size))
        return sendJson(response, 400, {{"error", "invalid_attachment"}});
    try {
        PgLease lease = context.pool.acquire();
        // Session and right are asked again, because either may have ended while the file was
        // arriving.
        const auto call = openCall(lease.get(), request, response);
        if (!call)
            return;
        if (!call->rights.send)
            return refuseForbidden(response, "chat_send_not_allowed");
        // The row comes before the file because its generated id is the file's name on disk.
        const PgResult row = pgExec(lease.get(),
                                    "insert into relay.chat_attachments (company_id, uploader, name, mime, size) "
                                    "values ($1::uuid, $2::uuid, $3, $4, $5::bigint) returning id::text",
                                    {call->session.companyId, call->session.userId, request.get_param_value("name"),
                                     request.get_param_value("mime"), std::to_string(body.size)});
        const std::string id = *pgValue(row, 0, 0);
        std::error_code failed;
        std::filesystem::create_directories(attachmentsDir(context), failed);
        // A rename does not copy the data, but it fails between two file systems, so the spool and
        // the data directory must share one. It also sets the error code anew: a directory that
        // could not be created shows up as a failed rename.
        std::filesystem::rename(body.path, attachmentsDir(context) / id, failed);
        if (failed) {
            // Without its file the row would be an attachment that can be sent but not opened, so
            // it is taken back.
            pgExec(lease.get(), "delete from relay.chat_attachments where id = $1::bigint", {id});
            return sendJson(response, 500, {{"error", "write_failed"}});
        }
        sendJson(response, 200, {{"id", std::stoll(id)}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// Serves a file to its uploader or to members of the room it was sent to, with the session and its
// rights checked first.
void downloadAttachment(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto asked = readChatEventId(request.get_param_value("id"));
    if (!asked)
        return sendJson(response, 400, {{"error", "invalid_request"}});
    const long long id = *asked;
    try {
        PgLease lease = context.pool.acquire();
        const auto call = openCall(lease.get(), request, response);
        if (!call)
            return;
        // The first pair of conditions asks who the user is: uploader or room member. The last
        // line matters for ticket sessions, where $4 is not empty: they get files of their own
        // ticket's room, or their own uploads not yet sent. Without it, such a session could fetch
        // files from the user's other rooms.
        const PgResult row = pgExec(lease.get(),
                                    "select a.mime from relay.chat_attachments a where a.id = $1::bigint and a.company_id = $2::uuid "
                                    "and (a.uploader = $3::uuid or exists (select 1 from relay.chat_room_members m "
                                    "     where m.room_id = a.room_id and m.user_id = $3::uuid)) "
                                    "and ($4 = '' or a.room_id = $4 or (a.room_id is null and a.uploader = $3::uuid))",
                                    {std::to_string(id), call->session.companyId, call->session.userId, ticketRoomOf(*call)});
        // A missing file and one the caller may not see get the same answer, so ids cannot be
        // probed for existence.
        if (!call->rights.view || PQntuples(row.get()) != 1)
            return refuseForbidden(response, "not_allowed");
        response.set_header("Cache-Control", "no-store");
        // Together with the generic content type below, this tells the browser not to guess a type
        // and display an uploaded file as a page.
        response.set_header("X-Content-Type-Options", "nosniff");
        // False here means the row exists but the file could not be served.
        if (!sendFile(response, attachmentsDir(context) / std::to_string(id), "application/octet-stream"))
            return sendJson(response, 404, {{"error", "not_found"}});
    } catch (const PgError &) {
        sendJson(response, 500, {{"error", "server_error"}});
    }
}

// Sends one of the built-in files with the headers the page depends on. The content must end with
// a zero byte, as its length is taken from there.
void serveAppFile(httplib::Response &response, const char *content, const char *type)
{
    // The page runs only its own files: no inline script, no other origin, never inside another page.
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                        "img-src 'self' data: blob:; media-src blob:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    // The browser keeps no copy, so after a server update the page, script and style come from the
    // same build.
    response.set_header("Cache-Control", "no-store");
    response.set_content(content, type);
}

// Registers the chat's routes through a namespace-scope object, so no call by name is needed. The
// POST handlers get their request through withBody or withFileBody, while the GET handlers are
// attached directly.
const RelayRouteRegistrar chatRoutes([](httplib::Server &server, ServerContext &context) {
    // The handlers copy this pointer, so the context must outlive the server that holds them.
    ServerContext *c = &context;
    server.Post("/morvane/bootstrap", withBody([c](const auto &req, auto &res) { bootstrap(*c, req, res); }));
    server.Post("/morvane/ticket", withBody([c](const auto &req, auto &res) { ticketAccess(*c, req, res); }));
    server.Post("/chat/v1/login", withBody([c](const auto &req, auto &res) { login(*c, req, res); }));
    server.Get("/chat/v1/state", [c](const auto &req, auto &res) { state(*c, req, res); });
    server.Get("/chat/v1/messages", [c](const auto &req, auto &res) { older(*c, req, res); });
    server.Post("/chat/v1/send", withBody([c](const auto &req, auto &res) { send(*c, req, res); }));
    server.Post("/chat/v1/open", withBody([c](const auto &req, auto &res) { openChat(*c, req, res); }));
    server.Post("/chat/v1/publish", withBody([c](const auto &req, auto &res) { publish(*c, req, res); }));
    server.Post("/chat/v1/clear-board", withBody([c](const auto &req, auto &res) { clearBoard(*c, req, res); }));
    server.Post("/chat/v1/ack", withBody([c](const auto &req, auto &res) { acknowledge(*c, req, res); }));
    // Delete and read share markRoom; the last argument chooses between hiding the room and moving
    // the read mark.
    server.Post("/chat/v1/delete", withBody([c](const auto &req, auto &res) { markRoom(*c, req, res, true); }));
    server.Post("/chat/v1/read", withBody([c](const auto &req, auto &res) { markRoom(*c, req, res, false); }));
    // admitAttachment decides before the body is read, the body is spooled up to the size ceiling,
    // and uploadAttachment then checks again and stores it.
    server.Post(
        "/chat/v1/upload",
        withFileBody([c](const auto &req, auto &res, const SpooledBody &body) { uploadAttachment(*c, req, res, body); },
                     kMaxAttachmentBytes, [c](const auto &req, auto &res) { return admitAttachment(*c, req, res); }));
    server.Get("/chat/v1/attachment", [c](const auto &req, auto &res) { downloadAttachment(*c, req, res); });
    // The application's files are served without a session; the data they show comes from the
    // routes above, which ask for one.
    server.Get("/app/index.html", [](const auto &, auto &res) { serveAppFile(res, kChatAppIndexHtml, "text/html; charset=utf-8"); });
    server.Get("/app/app.js", [](const auto &, auto &res) { serveAppFile(res, kChatAppScript, "text/javascript; charset=utf-8"); });
    server.Get("/app/app.css", [](const auto &, auto &res) { serveAppFile(res, kChatAppStyle, "text/css; charset=utf-8"); });
});

} // namespace

} // namespace morvane::backend
