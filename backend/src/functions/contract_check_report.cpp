/*
 * Mails a contract check's PDF report, which the client sends as Base64, and records on the check
 * what was sent. The request's fields are tested before a connection is used; then one transaction
 * reads the check, tests the right and the status, looks at the PDF's first bytes, takes the whole
 * batch from the mail budget, queues the mails and updates the check. Mails and status are
 * therefore committed together or not at all, and each refusal on the way rolls back before it
 * answers.
 */
#include "functions/company_mail.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace morvane::backend {

namespace {

const char *const kCheckNotFound = "Controllo tecnico non trovato.";

// The signed report of a contract check goes to the customer as a PDF attachment, with a copy for
// the company's administration; the check is then "sent". Company and right come from the check,
// never from the request: another company's check reads as not found.
FunctionResponse sendContractCheckReport(const FunctionContext &context, const FunctionRequest &request)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "Richiesta non valida.");
    const auto checkId = teamTextField(body, "contract_check_id");
    const auto fileName = teamTextField(body, "file_name");
    // The size limit below counts Base64 characters, four for every three bytes: 10 MiB is
    // 10,485,760 bytes or 13,981,016 characters, which fits in the 14,680,064 allowed and leaves
    // some room for line breaks.
    const auto pdf = teamTextField(body, "pdf_base64");
    if (!checkId)
        return teamFunctionError(400, "Richiesta non valida.");
    if (!fileName || !validPdfFileName(*fileName))
        return teamFunctionError(400, "Nome del file non valido.");
    // Base64 of at most 10 MB of PDF.
    if (!pdf || pdf->empty() || pdf->size() > 14 * 1024 * 1024)
        return teamFunctionError(400, "Rapporto non valido.");

    PGconn *db = context.service();
    try {
        pgCommand(db, "BEGIN");
        // The service connection is not held back by row-level security, so the right is asked for
        // explicitly in the last column; the dispatcher has set the caller's claims on this
        // connection. A blank customer address becomes null here, which is what later decides
        // between "sent" and "skipped".
        const PgResult facts = pgExec(
            db,
            "select k.company_id::text, coalesce(co.name, ''), k.status, nullif(btrim(c.email), ''),"
            " coalesce(case when c.customer_type = 'company' and btrim(coalesce(c.company_name, '')) <> ''"
            "   then btrim(c.company_name)"
            "   else btrim(concat_ws(' ', nullif(btrim(c.first_name), ''), nullif(btrim(c.last_name), ''))) end, ''),"
            " coalesce(to_char(k.performed_at at time zone 'Europe/Rome', 'DD/MM/YYYY'), ''),"
            " public.member_feature_allowed(k.company_id, 'can_edit_interventions')::text"
            " from public.contract_checks k"
            " join public.companies co on co.id = k.company_id"
            " join public.customers c on c.id = k.customer_id"
            " where k.id = $1::uuid",
            {*checkId});
        // No such check and no right to it give the same answer, so a caller cannot learn which
        // ids exist.
        if (PQntuples(facts.get()) == 0 || pgValue(facts, 0, 6).value_or("false") != "true") {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(404, kCheckNotFound);
        }
        const std::string companyId = pgValue(facts, 0, 0).value_or("");
        const std::string companyName = pgValue(facts, 0, 1).value_or("");
        const std::string status = pgValue(facts, 0, 2).value_or("");
        const std::optional<std::string> customerEmail = pgValue(facts, 0, 3);
        const std::string customerName = pgValue(facts, 0, 4).value_or("");
        const std::string performedOn = pgValue(facts, 0, 5).value_or("");
        // Only a draft is turned away; a check in another status passes, so one already "sent" can
        // be mailed again.
        if (status == "draft") {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(409, "Il rapporto si invia solo per controlli firmati e archiviati.");
        }
        // A PDF begins with the five bytes "%PDF-". The database decodes the text, so malformed
        // Base64 raises an error there and goes to the catch below instead of reaching the outbox.
        const PgResult check = pgExec(db, "select (substring(decode($1, 'base64') from 1 for 5) = '%PDF-'::bytea)::text", {*pdf});
        if (pgValue(check, 0, 0).value_or("false") != "true") {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(400, "Rapporto non valido.");
        }
        // A company without a settings row still sends, with the default sender name, no reply-to
        // and no stored administration addresses; its copies then go to the active owners and
        // administrators.
        const CompanyMailSettings settings = readCompanyMailSettings(db, companyId).value_or(CompanyMailSettings{});
        const std::vector<std::string> office = administrationRecipients(db, companyId, settings);
        std::vector<std::string> recipients = office;
        // The budget is asked for the customer and the office as one batch, before the first mail
        // is queued, so a refusal never leaves the customer served and the office not.
        if (customerEmail)
            recipients.insert(recipients.begin(), *customerEmail);
        if (auto refusal = mailLimitReached(context, companyId, recipients)) {
            pgCommand(db, "ROLLBACK");
            return *refusal;
        }
        const std::string subject = "Rapporto di controllo tecnico - " + companyName;
        if (customerEmail) {
            CompanyMail mail{companyId, "contract_check_customer_report", *customerEmail, subject,
                             "Gentile cliente,\nin allegato il rapporto del controllo tecnico del " + performedOn + " svolto da "
                                 + companyName + ", firmato per accettazione.\n",
                             context.caller.userId};
            mail.attachmentName = *fileName;
            mail.attachmentBase64 = *pdf;
            queueCompanyMail(db, settings, mail);
        }
        // The office gets its copy even when the customer has no address, and the text then says
        // that the customer received nothing.
        for (const std::string &address : office) {
            CompanyMail copy{companyId, "contract_check_internal_report", address, "Copia - " + subject,
                             "Copia del rapporto di controllo tecnico del " + performedOn + " per il cliente "
                                 + (customerName.empty() ? std::string("-") : customerName)
                                 + (customerEmail ? std::string(".\n") : std::string(" (cliente senza email: non inviato al cliente).\n")),
                             context.caller.userId};
            copy.attachmentName = *fileName;
            copy.attachmentBase64 = *pdf;
            queueCompanyMail(db, settings, copy);
        }
        // Without the customer's address the report has not gone to the customer: the check
        // stays "completed".
        pgExec(db,
               "update public.contract_checks set"
               " status = case when $2 then 'sent' else status end,"
               " customer_email_sent_at = case when $2 then now() else customer_email_sent_at end,"
               " internal_email_sent_at = case when $3 then now() else internal_email_sent_at end"
               " where id = $1::uuid",
               {*checkId, customerEmail ? "true" : "false", office.empty() ? "false" : "true"});
        pgCommand(db, "COMMIT");
        // The count covers the customer and the office: a customer with an address and two office
        // addresses give "sent" and 3, the same office without the customer's address "skipped"
        // and 2.
        return {200, nlohmann::json{{"status", customerEmail ? "sent" : "skipped"}, {"recipients", recipients.size()}}.dump()};
    } catch (const PgError &error) {
        // Plain PQexec reports a failure in its result and does not throw, so a rollback that
        // fails cannot replace the error being answered. The connection must not go on to other
        // work with the transaction open.
        PQclear(PQexec(db, "ROLLBACK"));
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

const FunctionRegistrar sendContractCheckReportRegistrar("send-contract-check-report", sendContractCheckReport);

} // namespace

} // namespace morvane::backend
