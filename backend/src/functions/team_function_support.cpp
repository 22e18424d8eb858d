#include "functions/team_function_support.h"

namespace morvane::backend {

FunctionResponse teamFunctionError(int status, const std::string &message)
{
    return {status, nlohmann::json{{"error", message}}.dump()};
}

int teamFunctionStatus(const PgError &error)
{
    const std::string &state = error.sqlState();
    if (state == "42501")
        return 403;
    if (state == "P0002")
        return 404;
    if (state == "23505")
        return 409;
    if (state == "22023" || state == "22P02" || state.rfind("22", 0) == 0)
        return 400;
    return 500;
}

std::optional<std::string> teamTextField(const nlohmann::json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace morvane::backend
