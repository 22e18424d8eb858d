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
// Whether the caller's membership grants the capability in the company.
bool memberFeatureAllowed(PGconn *db, const std::string &companyId, const std::string &capability);
// Whether the caller is the company's owner or an administrator.
bool companyAdministrator(PGconn *db, const std::string &companyId);
// Whether the caller may manage the company's calendar connections.
bool callerManagesCalendars(PGconn *db, const std::string &companyId);
// The text without leading and trailing spaces, tabs and line breaks. Shared by the functions so
// that no two of them keep a file-local copy under the same name.
std::string trimmed(const std::string &text);
// The same for every ASCII white space character, form feed and vertical tab included.
std::string trimmedOfAllSpace(const std::string &text);
// An attachment's file name: letters, digits, "_", "-" and one ".pdf" at the end.
bool validPdfFileName(const std::string &name);

} // namespace morvane::backend
