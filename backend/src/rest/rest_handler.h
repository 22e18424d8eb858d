#pragma once

#include <libpq-fe.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvane::backend {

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
};

struct RestResponse
{
    int status = 200;
    std::string body;                                        // JSON text; empty for 204
    std::vector<std::pair<std::string, std::string>> headers; // Content-Type, Content-Range, ...
    bool committed = false;                                  // the transaction ended with the read (commitWithRead)
};

// Runs one REST request on a connection that is already inside a transaction,
// with the role and request.jwt.claims of the caller set. On a status >= 400 the
// caller rolls the transaction back, unless the answer says the read committed it. Never builds SQL from request text: values
// are bound parameters and identifiers are checked against the catalogue.
RestResponse handleRest(PGconn *connection, const RestRequest &request);

} // namespace morvane::backend
