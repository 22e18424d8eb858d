#include "functions/function_registry.h"

#include <nlohmann/json.hpp>

namespace morvane::backend {

namespace {

// Test backends only: answers who called and what it sent, and reads the caller's
// e-mail through the service connection, which no policy stands in front of.
FunctionResponse echo(const FunctionContext &context, const FunctionRequest &request)
{
    nlohmann::json answer = {{"method", request.method}, {"role", context.caller.role}};
    answer["user_id"] = context.caller.userId ? nlohmann::json(*context.caller.userId) : nlohmann::json(nullptr);
    answer["body"] = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (answer["body"].is_discarded())
        return {400, R"({"error":"body is not JSON"})"};
    answer["email"] = nullptr;
    if (context.caller.userId) {
        const PgResult r = pgExec(context.service(), "select email from auth.users where id::text = $1", {*context.caller.userId});
        if (const auto email = pgValue(r, 0, 0))
            answer["email"] = *email;
    }
    if (answer["body"].is_object() && answer["body"].value("fail", false))
        throw std::runtime_error("asked to fail");
    return {200, answer.dump()};
}

const FunctionRegistrar echoRegistrar("morvane-test-echo", echo, true);

} // namespace

} // namespace morvane::backend
