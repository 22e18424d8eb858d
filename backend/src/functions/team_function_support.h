#pragma once

#include "functions/function_registry.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace morvane::backend {

// The error answer of the team functions: {"error": message}.
FunctionResponse teamFunctionError(int status, const std::string &message);
// The HTTP status for a refusal that a team procedure raised.
int teamFunctionStatus(const PgError &error);
// A text member of a JSON object, or nullopt when it is absent or not a text.
std::optional<std::string> teamTextField(const nlohmann::json &body, const char *key);

} // namespace morvane::backend
