#pragma once

#include "core/server_context.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morvane::backend {

struct FunctionRequest
{
    std::string method;
    std::string body;
    std::map<std::string, std::string> headers;            // names in lower case
    std::vector<std::pair<std::string, std::string>> query; // decoded
};

struct FunctionResponse
{
    FunctionResponse(int status_ = 200, std::string body_ = {}, std::string contentType_ = "application/json")
        : status(status_), body(std::move(body_)), contentType(std::move(contentType_))
    {
    }

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
};

// What an edge function gets: the verified caller and a connection as the database owner
// (no row-level security, auth tables reachable), like the service key in a hosted function.
// The function checks the caller's rights itself. The connection carries the caller's claims; a
// function that waits on slow work (a key derivation, a remote server) hands it back first with
// releaseService(), and service() takes another, with the claims set and the session checked again.
struct FunctionContext
{
    const Identity &caller;
    LeaseOnDemand &database;
    const ServerContext &server;

    PGconn *service() const { return database.get(); }
    void releaseService() const { database.release(); }
};

// The answer when slow work found no place (SlowWorkGate): 429 when the company holds all of its
// own or used those of its hour, 503 when all are taken, with the gate's Retry-After either way and
// {"error": error}.
FunctionResponse slowWorkRefusal(const SlowWorkGate::Refused &refused, const std::string &error);

using FunctionHandler = std::function<FunctionResponse(const FunctionContext &, const FunctionRequest &)>;

// One handler per edge function name. Declare a static FunctionRegistrar in the handler's .cpp.
// A function opened from a mailed link (withoutToken) runs for whoever holds the link, as anon.
class FunctionRegistrar final
{
public:
    FunctionRegistrar(std::string name, FunctionHandler handler, bool testOnly = false, bool withoutToken = false);
};

const FunctionHandler *findFunction(const std::string &name, bool testMode, bool *withoutToken = nullptr);

} // namespace morvane::backend
