/*
 * Maps edge function names to their handlers: registrars fill the table as they are constructed,
 * and the dispatcher looks a name up for each request. It also builds the shared refusal for slow
 * work.
 */
#include "functions/function_registry.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace morvane::backend {

namespace {
struct RegisteredFunction
{
    FunctionHandler handler;
    bool testOnly;
    bool withoutToken;
};

std::map<std::string, RegisteredFunction> &registry()
{
    // Created on first use, because a registrar in another .cpp may be constructed before this
    // file's own statics.
    static std::map<std::string, RegisteredFunction> functions;
    return functions;
}
} // namespace

FunctionRegistrar::FunctionRegistrar(std::string name, FunctionHandler handler, bool testOnly, bool withoutToken)
{
    // A name registered twice keeps the later handler.
    registry()[std::move(name)] = RegisteredFunction{std::move(handler), testOnly, withoutToken};
}

FunctionResponse slowWorkRefusal(const SlowWorkGate::Refused &refused, const std::string &error)
{
    FunctionResponse refusal(refused.full == SlowWorkGate::Full::Total ? 503 : 429, nlohmann::json{{"error", error}}.dump());
    refusal.headers.emplace_back("Retry-After", std::to_string(std::max<long long>(1, refused.retryAfterSeconds)));
    return refusal;
}

const FunctionHandler *findFunction(const std::string &name, bool testMode, bool *withoutToken)
{
    const auto it = registry().find(name);
    if (it == registry().end() || (it->second.testOnly && !testMode))
        return nullptr;
    if (withoutToken)
        *withoutToken = it->second.withoutToken;
    // Map entries do not move, so the pointer outlives later registrations.
    return &it->second.handler;
}

} // namespace morvane::backend
