/*
 * Holds what request handlers share: answering in JSON, files or an API's error shape, reading the
 * caller's token, and making a Postgres transaction run as that caller. A request's token goes
 * through identify(), which yields an Identity or a TokenProblem. That Identity then goes to
 * actAs() or beginAs(), or to openingStatement(), whose result is later judged by requireOpened().
 * No state is kept here between calls: the role and claims live in the transaction's settings and
 * end with it.
 */
#include "core/http.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace morvane::backend {

void sendJson(httplib::Response &response, int status, const nlohmann::json &body)
{
    response.status = status;
    // Answers may echo request text (a query parameter, a path), which need not be UTF-8: such
    // bytes become U+FFFD instead of making dump() throw and the answer a 500.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

// The path's prefix picks the shape; rfind(prefix, 0) == 0 is a starts-with test. Types differ
// too: for status 404, storage gets "statusCode": "404" as text, while auth and admin get "code":
// 404 as a number.
void sendApiError(const httplib::Request &request, httplib::Response &response, int status, const std::string &code,
                  const std::string &message)
{
    const std::string &path = request.path;
    if (path.rfind("/rest/v1/", 0) == 0)
        return sendJson(response, status, {{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message}});
    if (path.rfind("/storage/v1/", 0) == 0)
        return sendJson(response, status, {{"statusCode", std::to_string(status)}, {"error", code}, {"message", message}});
    if (path.rfind("/auth/v1/", 0) == 0 || path.rfind("/admin/", 0) == 0)
        return sendJson(response, status, {{"code", status}, {"error_code", code}, {"msg", message}});
    if (path.rfind("/functions/v1/", 0) == 0)
        return sendJson(response, status, {{"code", code}, {"message", message}, {"error", message}});
    // Paths under none of the prefixes get the code alone; the message is dropped.
    sendJson(response, status, {{"error", code}});
}

std::optional<std::string> bearerToken(const httplib::Request &request)
{
    const std::string authorization = request.get_header_value("Authorization");
    // Exactly these two spellings of the scheme are taken. The length must exceed 7, so "Bearer "
    // with nothing after it counts as no token, and identify() then turns to apikey.
    if (authorization.size() > 7 && (authorization.compare(0, 7, "Bearer ") == 0 || authorization.compare(0, 7, "bearer ") == 0))
        return authorization.substr(7);
    return std::nullopt;
}

std::optional<Identity> identify(const ServerContext &context, const httplib::Request &request, TokenProblem &problem)
{
    std::optional<std::string> token = bearerToken(request);
    // The apikey header is read when there is no bearer token, not when a bearer token fails
    // verification.
    if (!token && request.has_header("apikey"))
        token = request.get_header_value("apikey");
    if (!token || token->empty()) {
        problem = TokenProblem::Missing;
        return std::nullopt;
    }
    JwtError error = JwtError::None;
    // The claims returned are the short list verifyCaller() keeps, so identity.claims lacks
    // anything else the token carried, such as user metadata.
    auto claims = context.jwt.verifyCaller(*token, &error);
    if (!claims) {
        problem = error == JwtError::Expired ? TokenProblem::Expired : TokenProblem::Invalid;
        return std::nullopt;
    }
    Identity identity;
    // A role of another type is no role, as a missing one (value() would throw for it).
    const auto role = claims->find("role");
    identity.role = role != claims->end() && role->is_string() ? role->get<std::string>() : std::string();
    // Only the three API roles may be assumed; anything else would SET ROLE to an arbitrary role.
    if (identity.role != "anon" && identity.role != "authenticated" && identity.role != "service_role") {
        problem = TokenProblem::UnknownRole;
        return std::nullopt;
    }
    if (claims->contains("sub") && (*claims)["sub"].is_string())
        identity.userId = (*claims)["sub"].get<std::string>();
    // A signed-in caller must name a user; the other two roles may come without a sub.
    if (identity.role == "authenticated" && !identity.userId) {
        problem = TokenProblem::Invalid;
        return std::nullopt;
    }
    identity.claims = std::move(*claims);
    identity.token = std::move(*token);
    problem = TokenProblem::None;
    return identity;
}

// Checks the 8-4-4-4-12 layout with hex digits of either case, not the version or variant. It runs
// before ids reach a ::uuid cast, where malformed text would come back as a database error instead
// of SessionEnded.
bool isUuidText(const std::string &text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::string asciiLowered(std::string_view text)
{
    std::string out(text);
    // The lambda takes unsigned char because tolower() is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Each source character is looked at once, so the ampersands added here are not escaped again.
// Text that is already escaped does change: "&lt;" becomes "&amp;lt;".
std::string markupEscaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// Gives an empty string when the claim is absent or not text; isUuidText() refuses that, so a
// signed-in caller without a session ends in SessionEnded.
std::string sessionOf(const Identity &identity)
{
    if (identity.claims.is_object() && identity.claims.contains("session_id") && identity.claims["session_id"].is_string())
        return identity.claims["session_id"].get<std::string>();
    return {};
}

} // namespace

namespace {

// The statement that makes a transaction the caller's: the role, the claims and, for a signed-in
// caller, whether its session still exists (first column). The role name comes from the fixed
// list checked in identify(), never from request text. The session is read with the server's own
// rights: those of a statement are fixed when it starts.
std::pair<std::string, std::vector<Param>> actingStatement(const Identity &identity)
{
    // The third argument of set_config, true, limits each setting to the current transaction.
    // There is no session column in this form: its first column is the role, which is why
    // requireSessionIn() looks at the role before reading the result.
    if (identity.role != "authenticated")
        return {"select set_config('role', $3, true), set_config('request.jwt.claims', $1, true), "
                "set_config('request.jwt.claim.sub', $2, true), set_config('request.jwt.claim.role', $3, true)",
                {identity.claims.dump(), identity.userId.value_or(""), identity.role}};
    const std::string session = sessionOf(identity);
    if (!identity.userId || !isUuidText(*identity.userId) || !isUuidText(session))
        throw SessionEnded();
    return {"select exists (select 1 from auth.sessions s where s.id = $4::uuid and s.user_id::text = $2), "
            "set_config('role', $3, true), set_config('request.jwt.claims', $1, true), "
            "set_config('request.jwt.claim.sub', $2, true), set_config('request.jwt.claim.role', $3, true)",
            {identity.claims.dump(), *identity.userId, identity.role, session}};
}

// "t" is how Postgres writes a true boolean as text. By the time this throws, the statement has
// already set the role, so the transaction should be rolled back, not used further.
void requireSessionIn(const PgResult &result, const Identity &identity)
{
    if (identity.role == "authenticated" && pgValue(result, 0, 0) != "t")
        throw SessionEnded();
}

} // namespace

namespace {

// A role that never exists: taking it fails the statement, and with it everything after it.
constexpr const char *kSessionEndedRole = "morvane: session ended";

} // namespace

// Both forms select true first, so requireOpened() can test one column for every role. For an
// ended session the CASE yields kSessionEndedRole, set_config fails on it, and the aborted
// transaction refuses the statements sent after it.
std::pair<std::string, std::vector<std::string>> openingStatement(const Identity &identity)
{
    if (identity.role != "authenticated")
        return {"select true, set_config('role', $3, true), set_config('request.jwt.claims', $1, true), "
                "set_config('request.jwt.claim.sub', $2, true), set_config('request.jwt.claim.role', $3, true)",
                {identity.claims.dump(), identity.userId.value_or(""), identity.role}};
    const std::string session = sessionOf(identity);
    if (!identity.userId || !isUuidText(*identity.userId) || !isUuidText(session))
        throw SessionEnded();
    // The session is read with the server's own rights, as in actingStatement; the role is the
    // caller's only while it exists.
    return {std::string("select true, set_config('role', case when exists (select 1 from auth.sessions s where s.id = $4::uuid "
                        "and s.user_id::text = $2) then $3 else '")
                + kSessionEndedRole
                + "' end, true), set_config('request.jwt.claims', $1, true), "
                  "set_config('request.jwt.claim.sub', $2, true), set_config('request.jwt.claim.role', $3, true)",
            {identity.claims.dump(), *identity.userId, identity.role, session}};
}

void requireOpened(const PGresult *result, const Identity &identity)
{
    // A null result counts as a fatal error, so the checks below treat it as a failed opening.
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK && PQntuples(result) == 1 && std::string_view(PQgetvalue(result, 0, 0)) == "t")
        return;
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // The ended session is recognised by the made-up role's name inside the error message, so that
    // name must stay distinctive and be the same constant openingStatement() sends.
    if (identity.role == "authenticated" && primary && std::string_view(primary).find(kSessionEndedRole) != std::string_view::npos)
        throw SessionEnded();
    // 08006 is the SQLSTATE for a connection failure, used when the result carries no state of its
    // own.
    throw PgError(state ? state : "08006", primary ? primary : "the transaction could not be opened");
}

// Outside a transaction block the settings would lapse as soon as this statement finished, and
// later statements would run with the connection's own role.
void actAs(PGconn *connection, const Identity &identity)
{
    const auto [sql, params] = actingStatement(identity);
    requireSessionIn(pgExec(connection, sql, params), identity);
}

// A malformed user or session id throws in actingStatement(), before BEGIN is sent; a session
// absent from the table is noticed only after it.
void beginAs(PGconn *connection, const Identity &identity)
{
    const auto [sql, params] = actingStatement(identity);
    requireSessionIn(pgBeginAndExec(connection, sql, params), identity);
}

// Only looks the session up: the role and claims settings stay as they were, so the query runs
// with whatever rights the connection has at that moment.
void requireLiveSession(PGconn *connection, const Identity &identity)
{
    if (identity.role != "authenticated")
        return;
    const std::string session = sessionOf(identity);
    if (!identity.userId || !isUuidText(*identity.userId) || !isUuidText(session))
        throw SessionEnded();
    const PgResult r = pgExec(connection, "select exists (select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid)",
                              {session, *identity.userId});
    if (pgValue(r, 0, 0) != "t")
        throw SessionEnded();
}

bool sendFile(httplib::Response &response, const std::filesystem::path &path, const std::string &contentType)
{
    // The content provider runs after this function has returned, and it is stored in a
    // std::function, which needs a copyable callable; a stream cannot be copied, so the lambda
    // shares ownership of it.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // Checked before the response is touched, so after false the caller can still write its own
    // answer.
    if (!*file || error)
        return false;
    response.status = 200;
    // The size measured here is the length promised to the client. If the file shrinks meanwhile,
    // a read gets no bytes and the provider returns false, which breaks off the answer.
    response.set_content_provider(static_cast<std::size_t>(size), contentType,
                                  [file](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                                      char chunk[64 * 1024];
                                      file->seekg(static_cast<std::streamoff>(offset));
                                      // One call sends at most 64 KiB and the library calls again
                                      // for the rest: 150000 bytes go out as 65536, 65536 and
                                      // 18928. Seeking each time follows the offset the library
                                      // asks for, as with a range request.
                                      file->read(chunk, static_cast<std::streamsize>(std::min(length, sizeof chunk)));
                                      const auto got = file->gcount();
                                      if (got <= 0)
                                          return false;
                                      return sink.write(chunk, static_cast<std::size_t>(got));
                                  });
    return true;
}

// An empty body counts as an empty object. Any valid JSON passes, including null, a number or an
// array, so callers must check the type themselves.
std::optional<nlohmann::json> jsonBody(const httplib::Request &request)
{
    if (request.body.empty())
        return nlohmann::json::object();
    // The false turns exceptions off: bad input gives a discarded value, tested next.
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded())
        return std::nullopt;
    return body;
}

} // namespace morvane::backend
