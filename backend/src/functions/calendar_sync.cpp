#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

#include <string>

namespace morvane::backend {

namespace {

// An immediate synchronisation of the company's shared appointments with its linked calendars,
// asked by an owner or administrator. No calendar can be linked yet, so every cycle ends at once
// with nothing pending and nothing skipped; the answer counts the conflicts still waiting for a
// choice on the shared page.
FunctionResponse calendarSync(const FunctionContext &context, const FunctionRequest &request)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "Richiesta non valida.");
    const auto companyId = teamTextField(body, "companyId");
    if (!companyId)
        return teamFunctionError(400, "Richiesta non valida.");

    PGconn *db = context.service;
    try {
        pgCommand(db, "BEGIN");
        // The caller's claims are set on this connection: the role check sees the caller's device too.
        const PgResult allowed =
            pgExec(db, "select public.has_company_role($1::uuid, array['owner', 'admin'])::text", {*companyId});
        if (pgValue(allowed, 0, 0).value_or("false") != "true") {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(403, "Accesso negato.");
        }
        const PgResult open = pgExec(
            db, "select count(*)::text from public.calendar_conflicts where company_id = $1::uuid", {*companyId});
        pgCommand(db, "ROLLBACK");
        const long long conflicts = std::stoll(pgValue(open, 0, 0).value_or("0"));
        return {200, nlohmann::json{{"pending", false}, {"conflicts", conflicts}, {"skipped", 0}}.dump()};
    } catch (const PgError &error) {
        PQclear(PQexec(db, "ROLLBACK"));
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

const FunctionRegistrar registrar("calendar-sync", calendarSync);

} // namespace

} // namespace morvane::backend
