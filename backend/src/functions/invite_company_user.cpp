/*
 * Turns an invitation request into a membership or a pending invitation, leaving that choice to a
 * database procedure. The handler validates the fields, calls the procedure inside a transaction
 * and reads the status in its JSON answer. Only an "invited" status leads to an e-mail; either way
 * the procedure's answer goes back to the client.
 */
#include "functions/company_mail.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

namespace morvane::backend {

namespace {

// Adds a registered user to the company or records an invitation and e-mails it.
// The caller's rights are checked by the procedure with the verified caller's id.
FunctionResponse inviteCompanyUser(const FunctionContext &context, const FunctionRequest &request)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "Richiesta non valida.");
    const auto companyId = teamTextField(body, "company_id");
    const auto email = teamTextField(body, "email");
    const auto role = teamTextField(body, "role");
    // Names and permissions may be missing, but these three are required.
    if (!companyId || !email || !role)
        return teamFunctionError(400, "Richiesta non valida.");
    // The presence test must come first: reading a missing key from a const JSON object is
    // undefined. Without the key, the procedure receives {}.
    const nlohmann::json permissions = body.contains("permissions") ? body["permissions"] : nlohmann::json::object();

    PGconn *db = context.service();
    try {
        pgCommand(db, "BEGIN");
        const PgResult r = pgExec(db, "select public.invite_company_user_for($1, $2, $3, $4, $5, $6, $7)::text",
                                  {*context.caller.userId, *companyId, *email, teamTextField(body, "first_name"),
                                   teamTextField(body, "last_name"), *role, permissions.dump()});
        nlohmann::json answer = nlohmann::json::parse(*pgValue(r, 0, 0));
        // Any other status, such as that of a user added directly, skips the mail and goes
        // straight to the commit.
        if (answer.value("status", "") == "invited") {
            // The limit is asked after the procedure because only its answer tells whether a mail
            // is due. The rollback then withdraws the invitation too, so none stays behind without
            // its mail.
            if (auto refusal = mailLimitReached(context, *companyId, {*email})) {
                pgCommand(db, "ROLLBACK");
                return *refusal;
            }
            const PgResult company = pgExec(db, "select name from public.companies where id = $1", {*companyId});
            const std::string companyName = pgValue(company, 0, 0).value_or(std::string());
            const std::string link = "morvane://auth/invite?invitation_id=" + answer.value("invitation_id", "");
            // The address is trimmed and lower-cased in SQL. The link is stored twice, in the
            // readable text and in its own column.
            pgExec(db,
                   "insert into local.outbox (to_email, subject, body, kind, link) values (lower(btrim($1)), $2, $3, 'invite', $4)",
                   {*email, "Invito in " + companyName,
                    "Sei stato invitato a unirti a " + companyName + " su Morvane.\n" + link, link});
        }
        pgCommand(db, "COMMIT");
        return {200, answer.dump()};
    } catch (const PgError &error) {
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

const FunctionRegistrar inviteCompanyUserRegistrar("invite-company-user", inviteCompanyUser);

} // namespace

} // namespace morvane::backend
