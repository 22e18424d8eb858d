/*
 * Serves the /admin/v1 endpoints, which create confirmed users, run SQL, sign tokens, report REST
 * call counts and extend the calendar settings. Each handler first asks authorised() for the
 * service key and then checks the shape of its JSON body, answering 400 when it does not fit. The
 * two that touch the database borrow a connection from the admin pool, and runSql() has to restore
 * its session state before the lease ends.
 */
#include "admin/admin_routes.h"

#include "auth/auth_routes.h"
#include "core/body_route.h"
#include "core/crypto.h"
#include "core/http.h"
#include "functions/calendar_remote.h"

namespace morvane::backend {

namespace {

using nlohmann::json;

// False means the 401 answer is already written, so the caller must return at once. The comparison
// takes constant time, so its duration does not tell how much of a guessed key was right.
bool authorised(const ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const auto token = bearerToken(request);
    if (token && constantTimeEquals(*token, context.serviceKey))
        return true;
    sendJson(response, 401, {{"code", 401}, {"message", "service key required"}});
    return false;
}

void createUser(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    if (!authorised(context, request, response))
        return;
    auto body = jsonBody(request);
    // The object check has to come first, since indexing another JSON type by key throws. Indexing
    // this non-const object by a missing key yields null, so missing and wrongly typed fields both
    // end here.
    if (!body || !body->is_object() || !(*body)["email"].is_string() || !(*body)["password"].is_string())
        return sendJson(response, 400, {{"code", 400}, {"message", "email and password required"}});
    // Metadata of another type is not an error; it is replaced by an empty object.
    const json metadata = body->contains("user_metadata") && (*body)["user_metadata"].is_object() ? (*body)["user_metadata"] : json::object();
    PgLease lease = context.adminPool->acquire();
    try {
        sendJson(response, 200,
                 createConfirmedUser(lease.get(), context, (*body)["email"].get<std::string>(), (*body)["password"].get<std::string>(), metadata));
    } catch (const PgError &error) {
        // 23505 is the unique violation, here an address already in use, and gets 422; other
        // database errors get 400.
        sendJson(response, error.sqlState() == "23505" ? 422 : 400, {{"code", error.sqlState()}, {"message", error.what()}});
    }
}

void runSql(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    if (!authorised(context, request, response))
        return;
    auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["sql"].is_string())
        return sendJson(response, 400, {{"code", "22023"}, {"message", "sql required"}});
    std::vector<Param> params;
    if (body->contains("params")) {
        if (!(*body)["params"].is_array())
            return sendJson(response, 400, {{"code", "22023"}, {"message", "params must be an array"}});
        // Parameters are sent as text: null becomes an SQL null, a string goes as it is, and the
        // rest goes as JSON, so 5 becomes the text 5 and an object its JSON form.
        for (const json &p : (*body)["params"])
            params.push_back(p.is_null() ? Param() : Param(p.is_string() ? p.get<std::string>() : p.dump()));
    }
    PgLease lease = context.adminPool->acquire();
    try {
        // Rows come back as JSON text from the database itself, so every type keeps its JSON form.
        const PgResult r = pgExec(lease.get(), (*body)["sql"].get<std::string>(), params);
        json rows = json::array();
        const int columns = PQnfields(r.get());
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            json object = json::object();
            for (int column = 0; column < columns; ++column) {
                const auto value = pgValue(r, row, column);
                // The column type picks the JSON form of the text value. A numeric text becomes a
                // number only if it parses as one, so NaN stays a string; types without a branch
                // of their own stay strings.
                const Oid type = PQftype(r.get(), column);
                if (!value)
                    object[PQfname(r.get(), column)] = nullptr;
                else if (type == 16)
                    object[PQfname(r.get(), column)] = *value == "t";
                else if (type == 20 || type == 21 || type == 23)
                    object[PQfname(r.get(), column)] = std::stoll(*value);
                else if (type == 700 || type == 701 || type == 1700)
                    object[PQfname(r.get(), column)] = json::parse(*value, nullptr, false).is_number() ? json::parse(*value) : json(*value);
                else if (type == 114 || type == 3802)
                    object[PQfname(r.get(), column)] = json::parse(*value);
                else
                    object[PQfname(r.get(), column)] = *value;
            }
            rows.push_back(std::move(object));
        }
        sendJson(response, 200, rows);
    } catch (const PgError &error) {
        // The SQLSTATE is passed on as the code, so a caller can tell which rule of the database
        // refused the statement.
        sendJson(response, 400, {{"code", error.sqlState()}, {"message", error.what()}});
    }
    // Whatever the statement changed in the session stays out of the pooled connection.
    if (PQtransactionStatus(lease.get()) != PQTRANS_IDLE)
        PQclear(PQexec(lease.get(), "ROLLBACK"));
    // Must follow the rollback: inside a failed transaction PostgreSQL refuses further commands,
    // and the role and settings would stay changed for the next user of the connection.
    PQclear(PQexec(lease.get(), "RESET ROLE; RESET ALL"));
}

// Signs arbitrary claims, for tests that need an expired or otherwise unusual token.
void signJwt(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    if (!authorised(context, request, response))
        return;
    auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["claims"].is_object())
        return sendJson(response, 400, {{"code", 400}, {"message", "claims required"}});
    // The claims are handed to sign() as received; no expiry, role or subject is added here.
    sendJson(response, 200, {{"token", context.jwt.sign((*body)["claims"])}});
}

// The /rest/v1 requests one user made so far (see RestCallCounter).
void restCalls(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    if (!authorised(context, request, response))
        return;
    const auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["user_id"].is_string())
        return sendJson(response, 400, {{"code", 400}, {"message", "user_id required"}});
    // JSON true alone asks for a reset; a missing field, the number 1 or the text true does not.
    const bool reset = body->contains("reset") && (*body)["reset"] == true;
    sendJson(response, 200, context.restCalls.counts((*body)["user_id"].get<std::string>(), reset));
}

// The calendar tests' CalDAV server: its host:port joins the allow-list, its CA the trusted ones.
void calendarServer(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    if (!authorised(context, request, response))
        return;
    const auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["allow_host"].is_string() || !(*body)["ca_file"].is_string())
        return sendJson(response, 400, {{"code", 400}, {"message", "allow_host and ca_file required"}});
    // Starts from the current settings, so hosts allowed earlier stay allowed, while the CA file
    // is replaced by the latest one.
    CalendarSettings settings = calendarSettings();
    settings.allowHosts.insert((*body)["allow_host"].get<std::string>());
    settings.caFile = (*body)["ca_file"].get<std::string>();
    setCalendarSettings(std::move(settings));
    sendJson(response, 200, json::object());
}

} // namespace

void registerAdminRoutes(httplib::Server &server, ServerContext &context)
{
    // The handlers keep this pointer, so the context must outlive the server.
    ServerContext *c = &context;
    server.Post("/admin/v1/users", withBody([c](const auto &req, auto &res) { createUser(*c, req, res); }));
    server.Post("/admin/v1/sql", withBody([c](const auto &req, auto &res) { runSql(*c, req, res); }));
    server.Post("/admin/v1/jwt", withBody([c](const auto &req, auto &res) { signJwt(*c, req, res); }));
    server.Post("/admin/v1/rest-calls", withBody([c](const auto &req, auto &res) { restCalls(*c, req, res); }));
    server.Post("/admin/v1/calendar-server", withBody([c](const auto &req, auto &res) { calendarServer(*c, req, res); }));
}

} // namespace morvane::backend
