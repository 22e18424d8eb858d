/*
 * Gives the team functions their shared parts: JSON error answers, the translation of database
 * errors into HTTP statuses, text fields of a request, questions about the caller's rights, and
 * text checks. The right checks take no user, so the connection must already carry the caller's
 * identity. They count as granted only when the database answers "true"; null or no row is a
 * refusal.
 */
#include "functions/team_function_support.h"

#include "core/pg.h"

#include <algorithm>
#include <cctype>

namespace morvane::backend {

FunctionResponse teamFunctionError(int status, const std::string &message)
{
    return {status, nlohmann::json{{"error", message}}.dump()};
}

// Errors matching no case give 500, including a plain "raise exception" (P0001), so a function
// with refusal codes of its own must compare the message first.
int teamFunctionStatus(const PgError &error)
{
    const std::string &state = error.sqlState();
    if (state == "42501")
        return 403;
    if (state == "P0002")
        return 404;
    // A procedure's own status, as the REST API answers it ('PT404', 'PT409').
    if (state.size() == 5 && state.rfind("PT", 0) == 0
        && std::all_of(state.begin() + 2, state.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::stoi(state.substr(2));
    if (state == "23505")
        return 409;
    // Class 22 covers bad data: 'abc' cast to uuid raises 22P02 and is answered with 400.
    if (state == "22023" || state == "22P02" || state.rfind("22", 0) == 0)
        return 400;
    return 500;
}

// An empty text counts as present; callers that need content test for it themselves.
std::optional<std::string> teamTextField(const nlohmann::json &body, const char *key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool memberFeatureAllowed(PGconn *db, const std::string &companyId, const std::string &capability)
{
    const PgResult r = pgExec(db, "select public.member_feature_allowed($1::uuid, $2)::text", {companyId, capability});
    return pgValue(r, 0, 0).value_or("false") == "true";
}

bool companyAdministrator(PGconn *db, const std::string &companyId)
{
    const PgResult r =
        pgExec(db, "select public.has_company_role($1::uuid, array['owner', 'admin'])::text", {companyId});
    return pgValue(r, 0, 0).value_or("false") == "true";
}

// Opens and ends its own transaction, so it must not be called inside another: the ROLLBACK would
// undo the caller's work.
bool callerManagesCalendars(PGconn *db, const std::string &companyId)
{
    pgCommand(db, "BEGIN");
    const PgResult allowed = pgExec(db, "select public.calendar_manager($1::uuid)::text", {companyId});
    pgCommand(db, "ROLLBACK");
    return pgValue(allowed, 0, 0).value_or("false") == "true";
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // For "  a b \n" first is 2 and the last kept position 4, so 4 - 2 + 1 = 3 characters remain:
    // "a b".
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string trimmedOfAllSpace(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// "a.pdf" is the shortest name accepted. "a.b.pdf" fails on its inner dot and "a.PDF" on the case
// of its ending; slashes, quotes and line breaks are refused too.
bool validPdfFileName(const std::string &name)
{
    if (name.size() < 5 || name.size() > 200 || name.compare(name.size() - 4, 4, ".pdf") != 0)
        return false;
    // The parameter is unsigned because isalnum is undefined for the negative values a plain char
    // can hold.
    return std::all_of(name.begin(), name.end() - 4,
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

} // namespace morvane::backend
