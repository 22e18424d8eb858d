/*
 * Serves the edge functions over HTTP: one route pattern covers all the names, and each request is
 * matched to its handler, given an identity, copied into a FunctionRequest and run with a database
 * connection leased on demand. The connection is first taken before the handler starts, so an
 * ended session is refused before any of the function's work. What the handler returns, or the
 * exception that stops it, becomes the HTTP response.
 */
#include "functions/function_routes.h"

#include "core/body_route.h"
#include "core/http.h"
#include "functions/function_registry.h"

#include <algorithm>
#include <cctype>
#include <iostream>

namespace morvane::backend {

namespace {

void dispatch(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    const std::string name = request.matches[1];
    bool withoutToken = false;
    // Looked up before the identity is settled, since only the registration tells whether the
    // function may run without a token. An unknown name still answers 401 to a caller who is not
    // identified, and 404 only to one who is.
    const FunctionHandler *handler = findFunction(name, context.options.test, &withoutToken);
    TokenProblem problem = TokenProblem::None;
    auto identity = identify(context, request, problem);
    if (!identity && withoutToken && handler) {
        identity.emplace();
        identity->role = "anon";
        identity->claims = nlohmann::json::object();
    }
    if (!identity)
        return sendJson(response, 401,
                        {{"code", 401}, {"message", problem == TokenProblem::Missing ? "Missing authorization header" : "Invalid JWT"}});
    if (!handler)
        return sendJson(response, 404, {{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}});

    FunctionRequest call;
    call.method = request.method;
    call.body = request.body;
    for (const auto &[key, value] : request.headers) {
        std::string lower = key;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Lower case lets handlers find a header however the client wrote it; of a header sent
        // twice, the last value read stays.
        call.headers[lower] = value;
    }
    for (const auto &[key, value] : request.params)
        call.query.emplace_back(key, value);

    // Taken now and again after every hand-back: a function acts for the signed-in caller only
    // while the sign-in lasts, and the procedures it runs check the caller's session (its device)
    // by these claims; the connection keeps its own role. The hand-back's RESET ALL clears them.
    const Identity &caller = *identity;
    LeaseOnDemand database(context.pool, [&caller](PGconn *connection) {
        requireLiveSession(connection, caller);
        // The false makes the settings last for the session and not just for one transaction, so
        // they hold through each BEGIN, COMMIT or ROLLBACK the handler issues.
        pgExec(connection, "select set_config('request.jwt.claims', $1, false), set_config('request.jwt.claim.sub', $2, false)",
               {caller.claims.dump(), caller.userId.value_or("")});
    });
    try {
        database.get();
    } catch (const SessionEnded &) {
        return sendJson(response, 401, {{"code", 401}, {"message", "Invalid JWT"}});
    }
    FunctionResponse answer;
    bool failed = false;
    try {
        answer = (*handler)(FunctionContext{caller, database, context}, call);
    } catch (const SessionEnded &) {
        // The session can also end while the handler has handed its connection back, and taking
        // another one then throws here.
        return sendJson(response, 401, {{"code", 401}, {"message", "Invalid JWT"}});
    } catch (const PoolBusy &) {
        // A connection taken again after slow work: the client tries again, as for any busy pool.
        response.set_header("Retry-After", "1");
        return sendJson(response, 503, {{"code", "server_busy"}, {"message", "Server busy, retry later"}});
    } catch (const std::exception &error) {
        failed = true;
        // The details go to the log only; the client gets a general 500.
        std::cerr << "function " << name << " failed: " << error.what() << '\n';
    }
    database.release();
    if (failed)
        return sendJson(response, 500, {{"code", "WORKER_ERROR"}, {"message", "Function exited due to an error"}});
    response.status = answer.status;
    for (const auto &[name, value] : answer.headers)
        response.set_header(name, value);
    response.set_content(answer.body, answer.contentType);
}

} // namespace

void registerFunctionRoutes(httplib::Server &server, ServerContext &context)
{
    // The handler keeps this pointer for as long as the server runs, so the context must outlive
    // the server.
    ServerContext *c = &context;
    const char *pattern = R"(/functions/v1/([A-Za-z0-9_-]+))";
    auto handler = [c](const httplib::Request &req, httplib::Response &res) { dispatch(*c, req, res); };
    server.Get(pattern, handler);
    server.Post(pattern, withBody(handler));
    server.Put(pattern, withBody(handler));
    server.Patch(pattern, withBody(handler));
    server.Delete(pattern, withBody(handler));
}

} // namespace morvane::backend
