#pragma once

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane::backend {

// The statement that makes the transaction the caller's, for the handler to send with BEGIN
// itself: ahead of a table read that ends the transaction, all in the read's one round trip;
// otherwise before the request's first statement, or at the end when no statement ran.
struct RestOpening
{
    std::string sql;
    std::vector<std::string> values;
};

// One /rest/v1 request as the server received it.
struct RestRequest
{
    std::string method;                                      // GET, HEAD, POST, PATCH, DELETE
    std::string path;                                        // after "/rest/v1/": "customers" or "rpc/fn_name"
    std::vector<std::pair<std::string, std::string>> query;  // decoded query parameters, in request order
    std::map<std::string, std::string> headers;              // names in lower case (prefer, accept, range, ...)
    std::string body;
    long long maxRows = 0;                                   // the most rows one read answers; 0: no bound
    std::optional<bool> authenticated;                       // the role set is not anon; unset: asked of the connection
    bool commitWithRead = false;                             // a table read may send COMMIT with its statement
    std::optional<RestOpening> opening;                      // unset: the caller's transaction is open already
};

struct RestResponse
{
    int status = 200;
    std::string body;                                        // JSON text; empty for 204
    std::vector<std::pair<std::string, std::string>> headers; // Content-Type, Content-Range, ...
    bool committed = false;                                  // the transaction ended with the read (commitWithRead)
    // With an opening: whether BEGIN was sent (the transaction is then open unless committed), and
    // the opening's result, or BEGIN's failure. The caller judges it before the answer: when it
    // failed, nothing after it ran and the answer stands for nothing.
    bool begun = false;
    std::shared_ptr<PGresult> opening = nullptr;
};

// Runs one REST request on a connection that is already inside a transaction,
// with the role and request.jwt.claims of the caller set (or that the request's opening makes so). On a status >= 400 the
// caller rolls the transaction back, unless the answer says the read committed it. Never builds SQL from request text: values
// are bound parameters and identifiers are checked against the catalogue.
RestResponse handleRest(PGconn *connection, const RestRequest &request);

} // namespace morvane::backend
