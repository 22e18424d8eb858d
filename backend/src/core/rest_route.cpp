#include "core/rest_route.h"

#include "core/caller_transaction.h"
#include "core/body_route.h"
#include "core/http.h"
#include "rest/rest_handler.h"

#include <algorithm>
#include <cctype>

namespace morvane::backend {

void sendRestTokenError(httplib::Response &response, int problem)
{
    const auto p = static_cast<TokenProblem>(problem);
    if (p == TokenProblem::Missing) {
        sendJson(response, 401, {{"message", "No API key found in request"}, {"hint", "No `apikey` request header or url param was found."}});
        return;
    }
    if (p == TokenProblem::Expired) {
        sendJson(response, 401, {{"code", "PGRST303"}, {"details", nullptr}, {"hint", nullptr}, {"message", "JWT expired"}});
        return;
    }
    const char *message = p == TokenProblem::UnknownRole ? "JWT role is not allowed" : "JWSError JWSInvalidSignature";
    sendJson(response, 401, {{"code", "PGRST301"}, {"details", nullptr}, {"hint", nullptr}, {"message", message}});
}

namespace {

void handle(ServerContext &context, const httplib::Request &request, httplib::Response &response)
{
    TokenProblem problem = TokenProblem::None;
    const auto identity = identify(context, request, problem);
    if (!identity)
        return sendRestTokenError(response, static_cast<int>(problem));

    RestRequest rest;
    rest.method = request.method;
    rest.path = request.matches[1];
    // httplib keeps parameters in a multimap ordered by name; the order of the request line is rebuilt from the target.
    const std::string &target = request.target;
    const auto question = target.find('?');
    if (question != std::string::npos) {
        const std::string query = target.substr(question + 1);
        std::size_t start = 0;
        while (start <= query.size()) {
            const auto end = std::min(query.find('&', start), query.size());
            const std::string part = query.substr(start, end - start);
            if (!part.empty()) {
                const auto eq = part.find('=');
                const std::string key = httplib::detail::decode_url(part.substr(0, eq), true);
                const std::string value = eq == std::string::npos ? std::string() : httplib::detail::decode_url(part.substr(eq + 1), true);
                rest.query.emplace_back(key, value);
            }
            start = end + 1;
        }
    }
    for (const auto &[name, value] : request.headers) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        rest.headers[lower] = value;
    }
    rest.body = request.body;
    rest.maxRows = context.options.maxRows;
    // The role the transaction takes is the token's, so the connection need not be asked for it.
    rest.authenticated = identity->role != "anon";
    // A read ends its transaction in the same round trip as its statement.
    rest.commitWithRead = true;

    if (context.options.test && identity->userId)
        context.restCalls.record(*identity->userId, rest.method + ' ' + rest.path);

    // The handler sends BEGIN and the caller's claims itself, with a table read in the read's own
    // round trip: a one-row read is one round trip. Its outcome is judged before the answer.
    auto [openingSql, openingValues] = openingStatement(*identity);
    rest.opening = RestOpening{std::move(openingSql), std::move(openingValues)};
    CallerTransaction tx(context, CallerTransaction::Deferred{});
    const RestResponse answer = handleRest(tx.get(), rest);
    if (answer.begun)
        tx.begun();
    requireOpened(answer.opening.get(), *identity);
    if (answer.committed)
        tx.ended();
    else if (answer.status < 400)
        tx.commit();
    response.status = answer.status;
    std::string contentType = "application/json; charset=utf-8";
    for (const auto &[name, value] : answer.headers) {
        if (name == "Content-Type" || name == "content-type")
            contentType = value;
        else
            response.set_header(name, value);
    }
    if (!answer.body.empty())
        response.set_content(answer.body, contentType);
}

} // namespace

void registerRestRoutes(httplib::Server &server, ServerContext &context)
{
    ServerContext *c = &context;
    const char *pattern = R"(/rest/v1/(.+))";
    auto handler = [c](const httplib::Request &req, httplib::Response &res) { handle(*c, req, res); };
    server.Get(pattern, handler);
    server.Post(pattern, withBody(handler));
    server.Patch(pattern, withBody(handler));
    server.Delete(pattern, withBody(handler));
    server.Put(pattern, withBody(handler));
    server.Options(pattern, handler);
}

} // namespace morvane::backend
