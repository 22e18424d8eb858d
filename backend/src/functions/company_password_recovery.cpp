/*
 * Queues a password recovery mail at an administrator's request, in one transaction on the service
 * connection. No right is tested in C++: the SQL function gets the caller's id beside the
 * company's and the member's and gives back the address to write to, and a PgError becomes the
 * answer through teamFunctionStatus.
 */
#include "auth/auth_routes.h"
#include "functions/company_mail.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

namespace morvane::backend {

namespace {

// A recovery e-mail for an active member of a company the caller administers; the
// link works like the one of the self-service recovery.
FunctionResponse companyPasswordRecovery(const FunctionContext &context, const FunctionRequest &request)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    // An empty body is parsed as null and broken JSON is discarded without throwing, so both fail
    // the object test below and answer 400.
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "Richiesta non valida.");
    const auto companyId = teamTextField(body, "company_id");
    const auto userId = teamTextField(body, "user_id");
    if (!companyId || !userId)
        return teamFunctionError(400, "Richiesta non valida.");

    PGconn *db = context.service();
    try {
        pgCommand(db, "BEGIN");
        const PgResult r = pgExec(db, "select public.company_recovery_email_for($1, $2, $3)",
                                  {*context.caller.userId, *companyId, *userId});
        // The budget is asked before the mail is queued, so a refusal rolls back with no mail
        // written.
        if (auto refusal = mailLimitReached(context, *companyId, {*pgValue(r, 0, 0)})) {
            pgCommand(db, "ROLLBACK");
            return *refusal;
        }
        queueRecoveryEmail(db, *userId, *pgValue(r, 0, 0));
        pgCommand(db, "COMMIT");
        return {200, nlohmann::json{{"sent", true}}.dump()};
    } catch (const PgError &error) {
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

const FunctionRegistrar companyPasswordRecoveryRegistrar("company-password-recovery", companyPasswordRecovery);

} // namespace

} // namespace morvane::backend
