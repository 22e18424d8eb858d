#include "functions/company_mail.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include "core/crypto.h"

#include <nlohmann/json.hpp>

namespace morvane::backend {

namespace {

// One test mail to each administration address that confirmed it takes the company's mail (to
// the owners and administrators while none has), and a confirmation link to each address not yet
// confirmed. The addresses come only from the stored settings, never from the request, and every
// batch counts against the company's and the recipients' mail budget.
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

    PGconn *db = context.service();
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
        const std::vector<std::string> recipients = administrationRecipients(db, *companyId, *settings);
        const std::vector<std::string> confirmations = addressesToConfirm(db, *companyId, *settings);
        std::vector<std::string> batch = recipients;
        batch.insert(batch.end(), confirmations.begin(), confirmations.end());
        if (auto refusal = mailLimitReached(context, *companyId, batch)) {
            pgCommand(db, "ROLLBACK");
            return *refusal;
        }
        for (const std::string &address : recipients) {
            queueCompanyMail(db, *settings,
                             CompanyMail{*companyId, "test_email", address, "Email di test Morvane",
                                         "Questa è un’email di test inviata da Morvane per " + companyName
                                             + ".\nSe la ricevi, le notifiche email dell’azienda funzionano.",
                                         context.caller.userId});
        }
        for (const std::string &address : confirmations)
            queueAddressConfirmation(db, context, *settings, *companyId, companyName, address);
        pgCommand(db, "COMMIT");
        return {200, nlohmann::json{{"recipients", recipients.size()}, {"confirmations", confirmations.size()}}.dump()};
    } catch (const PgError &error) {
        PQclear(PQexec(db, "ROLLBACK"));
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

// The link of a confirmation mail, opened from the mailbox: the address takes the company's mail
// from now on. Whoever holds the link may open it; it works once, for a week.
FunctionResponse confirmMailAddress(const FunctionContext &context, const FunctionRequest &request)
{
    std::string token;
    for (const auto &[key, value] : request.query)
        if (key == "token")
            token = value;
    FunctionResponse answer{403, "Il link di conferma non è valido o è scaduto.\n", "text/plain; charset=utf-8"};
    if (token.empty() || token.size() > 100)
        return answer;
    try {
        const PgResult r = pgExec(context.service(),
                                  "update public.company_mail_addresses a set verified_at = now(), token_hash = null"
                                  " from public.companies c where c.id = a.company_id and a.token_hash = $1"
                                  " and a.requested_at > now() - interval '7 days' returning c.name",
                                  {sha256Hex(token)});
        if (PQntuples(r.get()) != 1)
            return answer;
        answer.status = 200;
        answer.body = "Indirizzo email confermato: riceverà le email di " + pgValue(r, 0, 0).value_or("") + ".\n";
        return answer;
    } catch (const PgError &) {
        answer.status = 500;
        answer.body = "Conferma non riuscita.\n";
        return answer;
    }
}

const FunctionRegistrar sendTestEmailRegistrar("send-test-email", sendTestEmail);
const FunctionRegistrar confirmRegistrar("confirm-mail-address", confirmMailAddress, false, true);

} // namespace

} // namespace morvane::backend
