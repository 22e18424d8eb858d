#include "functions/company_mail.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

namespace morvane::backend {

namespace {

// Refusal codes the reservation raises as its whole message; the client maps them to its texts.
bool isRefusalCode(const std::string &message)
{
    return message == "invalid_email" || message == "active_contract_required" || message == "account_already_active"
           || message == "invite_rate_limited";
}

// Invites a customer's contact to the ticket portal: the place is reserved for 7 days and the mail
// goes out in the same transaction that stamps it sent, so {"sent": true} always means a mail left.
// The reservation checks the caller (owner or administrator with "tickets.accounts").
FunctionResponse inviteSelfTicketingContact(const FunctionContext &context, const FunctionRequest &request)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "Richiesta non valida.");
    const auto companyId = teamTextField(body, "companyId");
    const auto customerId = teamTextField(body, "customerId");
    const auto email = teamTextField(body, "email");
    if (!companyId || !customerId)
        return teamFunctionError(400, "Richiesta non valida.");
    if (!email)
        return teamFunctionError(400, "invalid_email");

    PGconn *db = context.service();
    try {
        pgCommand(db, "BEGIN");
        const PgResult reserved =
            pgExec(db, "select public.self_ticketing_reserve_invitation($1::uuid, $2::uuid, $3)::text",
                   {*companyId, *customerId, *email});
        const nlohmann::json answer = nlohmann::json::parse(pgValue(reserved, 0, 0).value_or("{}"));
        const std::string address = answer.value("email", "");
        const std::string accountId = answer.value("accountId", "");
        const std::string companyName = answer.value("companyName", "");
        if (auto refusal = mailLimitReached(context, *companyId, {address})) {
            // The place stays reserved without a mail: the page says the sending is unconfirmed.
            pgCommand(db, "COMMIT");
            FunctionResponse unconfirmed = teamFunctionError(refusal->status, "email_delivery_unconfirmed");
            unconfirmed.headers = refusal->headers;
            return unconfirmed;
        }
        const CompanyMailSettings settings = readCompanyMailSettings(db, *companyId).value_or(CompanyMailSettings{});
        queueCompanyMail(
            db, settings,
            CompanyMail{*companyId, "self_ticketing_invite", address, "Accesso al portale assistenza di " + companyName,
                        companyName
                            + " ti ha abilitato all’apertura di ticket di assistenza su Morvane.\n"
                              "Crea il tuo account con questo indirizzo email ("
                            + address + ") e accedi entro 7 giorni: il posto resta riservato fino ad allora.\n",
                        context.caller.userId});
        pgExec(db, "update public.self_ticketing_accounts set sent_at = now() where id = $1::uuid", {accountId});
        pgCommand(db, "COMMIT");
        return {200, nlohmann::json{{"sent", true}, {"accountId", accountId}}.dump()};
    } catch (const PgError &error) {
        PQclear(PQexec(db, "ROLLBACK"));
        const std::string message = error.what();
        if (isRefusalCode(message))
            return teamFunctionError(message == "invite_rate_limited"      ? 429
                                     : message == "account_already_active" ? 409
                                                                           : 400,
                                     message);
        return teamFunctionError(teamFunctionStatus(error),
                                 teamFunctionStatus(error) == 500 ? "email_delivery_unconfirmed" : error.what());
    } catch (const nlohmann::json::exception &) {
        PQclear(PQexec(db, "ROLLBACK"));
        return teamFunctionError(500, "email_delivery_unconfirmed");
    }
}

const FunctionRegistrar inviteSelfTicketingContactRegistrar("self-ticketing-invite", inviteSelfTicketingContact);

} // namespace

} // namespace morvane::backend
