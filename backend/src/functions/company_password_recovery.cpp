#include "core/crypto.h"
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
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "Richiesta non valida.");
    const auto companyId = teamTextField(body, "company_id");
    const auto userId = teamTextField(body, "user_id");
    if (!companyId || !userId)
        return teamFunctionError(400, "Richiesta non valida.");

    PGconn *db = context.service;
    try {
        pgCommand(db, "BEGIN");
        const PgResult r = pgExec(db, "select public.company_recovery_email_for($1, $2, $3)",
                                  {*context.caller.userId, *companyId, *userId});
        const std::string email = *pgValue(r, 0, 0);
        const std::string tokenHash = sha256Hex(randomBytes(32));
        pgExec(db, "insert into auth.one_time_tokens (user_id, token_type, token_hash) values ($1, 'recovery', $2)",
               {*userId, sha256Hex(tokenHash)});
        const std::string link = "morvane://auth/recovery?token_hash=" + tokenHash + "&type=recovery";
        pgExec(db, "insert into local.outbox (to_email, subject, body, kind, link) values ($1, $2, $3, 'recovery', $4)",
               {email, "Reset Your Password", "Follow this link to reset the password for your user:\n" + link, link});
        pgCommand(db, "COMMIT");
        return {200, nlohmann::json{{"sent", true}}.dump()};
    } catch (const PgError &error) {
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

const FunctionRegistrar registrar("company-password-recovery", companyPasswordRecovery);

} // namespace

} // namespace morvane::backend
