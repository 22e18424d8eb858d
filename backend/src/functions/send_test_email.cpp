#include "functions/company_mail.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

namespace morvane::backend {

namespace {

// One test mail to each administration address the company stored, with its stored sender
// and reply-to. The addresses come only from the stored settings, never from the request, so
// the function cannot be used to mail anybody else.
FunctionResponse sendTestEmail(const FunctionContext &context, const FunctionRequest &request)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "Richiesta non valida.");
    const auto companyId = teamTextField(body, "company_id");
    if (!companyId)
        return teamFunctionError(400, "Richiesta non valida.");

    PGconn *db = context.service;
    try {
        pgCommand(db, "BEGIN");
        // The caller's claims are set on this connection: the same right as the settings' policies.
        const PgResult allowed = pgExec(db, "select public.can_manage_company_users($1::uuid)::text", {*companyId});
        if (pgValue(allowed, 0, 0).value_or("false") != "true") {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(403, "Accesso negato.");
        }
        const std::optional<CompanyMailSettings> settings = readCompanyMailSettings(db, *companyId);
        if (!settings || settings->adminEmails.empty()) {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(400, "Nessuna email amministrativa configurata.");
        }
        const PgResult company = pgExec(db, "select name from public.companies where id = $1::uuid", {*companyId});
        const std::string companyName = pgValue(company, 0, 0).value_or(std::string());
        for (const std::string &address : settings->adminEmails) {
            queueCompanyMail(db, *settings,
                             CompanyMail{*companyId, "test_email", address, "Email di test Morvane",
                                         "Questa è un’email di test inviata da Morvane per " + companyName
                                             + ".\nSe la ricevi, le notifiche email dell’azienda funzionano.",
                                         context.caller.userId});
        }
        pgCommand(db, "COMMIT");
        return {200, nlohmann::json{{"recipients", settings->adminEmails.size()}}.dump()};
    } catch (const PgError &error) {
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

const FunctionRegistrar registrar("send-test-email", sendTestEmail);

} // namespace

} // namespace morvane::backend
