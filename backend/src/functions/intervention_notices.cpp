/*
 * Queues the e-mails that follow an intervention through its life: assignment, technician's
 * report, completion and the final PDF report. Each handler passes a permission check and a piece
 * of work to withIntervention, which validates the request, loads the facts, reads the company's
 * mail settings and runs the work between BEGIN and COMMIT or ROLLBACK. The work decides whether
 * to skip, refuse or send, and on sending it writes both the mail and a timestamp on the
 * intervention. Because these share one transaction, a database error leaves neither behind.
 */
#include "functions/company_mail.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>

namespace morvane::backend {

namespace {

const char *const kInterventionNotFound = "Intervento non trovato.";

// What the notices tell about one intervention, read on the service connection.
struct InterventionFacts
{
    std::string id;
    std::string companyId;
    std::string companyName;
    std::string status;
    // Without a value nobody is assigned, and notifyAssignment skips.
    std::optional<std::string> technicianUserId;
    std::string customerName;
    // A blank address was turned into no value by the query, so a present value is never empty.
    std::optional<std::string> customerEmail;
    std::string scheduledAt; // dd/mm/yyyy hh:mi in Italian time, or empty
    // Copied as typed into the mails, which go out as plain text.
    std::string description;
    bool completionPending = false; // completed by the technician, the customer not yet told of it
};

// Loads everything the mails need in one query, so the handlers work from a single reading of the
// row. Returns nullopt when the id matches nothing; the row is not locked.
std::optional<InterventionFacts> readFacts(PGconn *db, const std::string &interventionId)
{
    // The left join keeps an intervention without a customer, whose name then comes out empty. For
    // a person, blank name parts become null and concat_ws skips them: first name " Anna " with an
    // empty last name gives "Anna". The last column is true when the customer was told before the
    // latest completion: notified at 09:00 and completed at 10:00 is pending, notified at 10:05 is
    // not. Completing the work again therefore allows a new notice.
    const PgResult r = pgExec(
        db,
        "select i.id::text, i.company_id::text, coalesce(co.name, ''), coalesce(i.status, 'scheduled'),"
        " i.technician_user_id::text,"
        " coalesce(case when c.customer_type = 'company' and btrim(coalesce(c.company_name, '')) <> ''"
        "   then btrim(c.company_name)"
        "   else btrim(concat_ws(' ', nullif(btrim(c.first_name), ''), nullif(btrim(c.last_name), ''))) end, ''),"
        " nullif(btrim(c.email), ''),"
        " coalesce(to_char(i.scheduled_at at time zone 'Europe/Rome', 'DD/MM/YYYY HH24:MI'), ''),"
        " i.description,"
        " (i.status in ('awaiting_validation', 'closed') and i.technician_completed_at is not null"
        "  and (i.customer_completion_notified_at is null or i.customer_completion_notified_at < i.technician_completed_at))::text"
        " from public.interventions i"
        " join public.companies co on co.id = i.company_id"
        " left join public.customers c on c.id = i.customer_id"
        " where i.id = $1::uuid",
        {interventionId});
    if (PQntuples(r.get()) == 0)
        return std::nullopt;
    // The column numbers follow the order of the select list, and designated initializers must
    // follow the order of the struct's fields. A new column has to be placed consistently in all
    // three. A null completion flag, as a null status can give, counts as not pending.
    return InterventionFacts{
        .id = pgValue(r, 0, 0).value_or(""),
        .companyId = pgValue(r, 0, 1).value_or(""),
        .companyName = pgValue(r, 0, 2).value_or(""),
        .status = pgValue(r, 0, 3).value_or(""),
        .technicianUserId = pgValue(r, 0, 4),
        .customerName = pgValue(r, 0, 5).value_or(""),
        .customerEmail = pgValue(r, 0, 6),
        .scheduledAt = pgValue(r, 0, 7).value_or(""),
        .description = pgValue(r, 0, 8).value_or(""),
        .completionPending = pgValue(r, 0, 9).value_or("false") == "true",
    };
}

// Skipping is a success for the client: status 200 with a reason. withIntervention then commits a
// transaction in which nothing was written.
FunctionResponse skipped(const std::string &reason)
{
    return {200, nlohmann::json{{"status", "skipped"}, {"reason", reason}}.dump()};
}

// Reports how many addresses were queued, not how many mails were delivered.
FunctionResponse sent(std::size_t recipients)
{
    return {200, nlohmann::json{{"status", "sent"}, {"recipients", recipients}}.dump()};
}

// Ends with its own newline, so callers append the next line directly. A nameless customer gives
// "Cliente: -".
std::string customerLine(const InterventionFacts &facts)
{
    return "Cliente: " + (facts.customerName.empty() ? std::string("-") : facts.customerName) + "\n";
}

// The shared frame of the four functions: a signed-in caller, a JSON body with the intervention's
// id, the intervention found in a company where the caller holds `check`; then `work` in one
// transaction. Another company's intervention reads as not found, so ids reveal nothing.
template <typename Check, typename Work>
FunctionResponse withIntervention(const FunctionContext &context, const FunctionRequest &request, Check check,
                                  Work work)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    // Bad JSON becomes a discarded value and an empty body becomes null, so one object test covers
    // both without an exception.
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "Richiesta non valida.");
    const auto interventionId = teamTextField(body, "intervention_id");
    if (!interventionId)
        return teamFunctionError(400, "Richiesta non valida.");

    PGconn *db = context.service();
    try {
        // The facts, the check, the settings and the work all run inside this transaction, on the
        // same connection. The work must not open or close a transaction itself.
        pgCommand(db, "BEGIN");
        const std::optional<InterventionFacts> facts = readFacts(db, *interventionId);
        // The order matters: the check needs the company id from the facts, so it can't run before
        // the row is found.
        if (!facts || !check(db, *facts)) {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(404, kInterventionNotFound);
        }
        const std::optional<CompanyMailSettings> stored = readCompanyMailSettings(db, facts->companyId);
        // A company that stored no settings gets the defaults of CompanyMailSettings, so the work
        // never has to handle their absence.
        const CompanyMailSettings settings = stored.value_or(CompanyMailSettings{});
        FunctionResponse response = work(db, body, *facts, settings);
        // The answer's status decides the transaction: 200 from sent or skipped commits, while a
        // 400 or 409 from the work rolls back. A work function that wrote rows and then returned
        // an error would lose them, as intended for a refusal.
        pgCommand(db, response.status < 300 ? "COMMIT" : "ROLLBACK");
        return response;
    } catch (const PgError &error) {
        // The result of this rollback is deliberately not checked, since the error worth reporting
        // is the one already caught. PQclear frees the result and accepts null.
        PQclear(PQexec(db, "ROLLBACK"));
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

// The check shared by the three notices; the customer report uses a stricter one of its own.
bool mayEdit(PGconn *db, const InterventionFacts &facts)
{
    return memberFeatureAllowed(db, facts.companyId, "can_edit_interventions");
}

// The assigned technician hears of the intervention, unless the company turned these mails off.
FunctionResponse notifyAssignment(const FunctionContext &context, const FunctionRequest &request)
{
    // The lambda captures by reference, which holds because withIntervention calls it before
    // returning.
    return withIntervention(context, request, mayEdit,
                            [&](PGconn *db, const nlohmann::json &, const InterventionFacts &facts,
                                const CompanyMailSettings &settings) -> FunctionResponse {
        if (!facts.technicianUserId)
            return skipped("nessun tecnico assegnato");
        if (!settings.notifyTechnicianAssignment)
            return skipped("notifiche ai tecnici disattivate");
        // The technician must still be an active member of this company. Someone who left gives no
        // row, and someone with a blank address gives a null; both become nullopt on the next line
        // and end in the same skip.
        const PgResult r = pgExec(db,
                                  "select nullif(btrim(u.email), '') from auth.users u"
                                  " join public.company_members m on m.user_id = u.id"
                                  " where u.id = $1::uuid and m.company_id = $2::uuid and m.active",
                                  {facts.technicianUserId, facts.companyId});
        const std::optional<std::string> email = PQntuples(r.get()) ? pgValue(r, 0, 0) : std::nullopt;
        if (!email)
            return skipped("tecnico senza email o non più attivo");
        // Asked before anything is queued; a refusal is returned as the answer in place of the
        // mail.
        if (auto refusal = mailLimitReached(context, facts.companyId, {*email}))
            return *refusal;
        queueCompanyMail(db, settings,
                         CompanyMail{facts.companyId, "intervention_assignment", *email,
                                     "Nuovo intervento assegnato",
                                     "Ti è stato assegnato un intervento per " + facts.companyName + ".\n"
                                         + customerLine(facts) + "Programmato: "
                                         + (facts.scheduledAt.empty() ? std::string("-") : facts.scheduledAt)
                                         + "\nRichiesta: " + facts.description + "\n",
                                     context.caller.userId});
        // The timestamp is recorded but not consulted here, so calling again queues another mail
        // and moves it forward.
        pgExec(db, "update public.interventions set assignment_notified_at = now() where id = $1::uuid", {facts.id});
        return sent(1);
    });
}

// The office hears that a technician completed an intervention: the company's administration
// addresses when it stored any, else its owners and administrators.
FunctionResponse notifyReport(const FunctionContext &context, const FunctionRequest &request)
{
    return withIntervention(context, request, mayEdit,
                            [&](PGconn *db, const nlohmann::json &, const InterventionFacts &facts,
                                const CompanyMailSettings &settings) -> FunctionResponse {
        // The company's switch is tested first, which spares the search for recipients when these
        // mails are off.
        if (!settings.notifyAdministrationReport)
            return skipped("notifiche all’amministrazione disattivate");
        // The administration addresses that confirmed they take the company's mail, else its
        // owners and administrators.
        const std::vector<std::string> recipients = administrationRecipients(db, facts.companyId, settings);
        if (recipients.empty())
            return skipped("nessun destinatario per l’amministrazione");
        // The whole list is presented at once, before the loop, so the limit is not discovered
        // after some recipients were already queued.
        if (auto refusal = mailLimitReached(context, facts.companyId, recipients))
            return *refusal;
        for (const std::string &address : recipients) {
            queueCompanyMail(db, settings,
                             CompanyMail{facts.companyId, "intervention_report", address, "Intervento da validare",
                                         "Un tecnico ha completato un intervento da validare.\n" + customerLine(facts)
                                             + "Richiesta: " + facts.description + "\n",
                                         context.caller.userId});
        }
        // One timestamp covers all recipients: with three addresses, three mails are queued and
        // the answer says 3.
        pgExec(db, "update public.interventions set report_notified_at = now() where id = $1::uuid", {facts.id});
        return sent(recipients.size());
    });
}

// The customer hears that the work is done, when it has an address.
FunctionResponse notifyCustomerCompletion(const FunctionContext &context, const FunctionRequest &request)
{
    return withIntervention(context, request, mayEdit,
                            [&](PGconn *db, const nlohmann::json &, const InterventionFacts &facts,
                                const CompanyMailSettings &settings) -> FunctionResponse {
        // Once per completion, and only for an intervention its technician completed.
        if (!facts.completionPending)
            return skipped("intervento non completato o cliente già avvisato");
        // Tested after the pending flag, so an intervention already announced reports that reason
        // even if the address has since been removed.
        if (!facts.customerEmail)
            return skipped("cliente senza email");
        if (auto refusal = mailLimitReached(context, facts.companyId, {*facts.customerEmail}))
            return *refusal;
        // This write is what makes completionPending false on the next call. It shares the
        // transaction with the mail, so if queueing throws, the customer still counts as not told.
        pgExec(db, "update public.interventions set customer_completion_notified_at = now() where id = $1::uuid", {facts.id});
        queueCompanyMail(db, settings,
                         CompanyMail{facts.companyId, "intervention_customer_completion", *facts.customerEmail,
                                     "Intervento completato",
                                     "Gentile cliente,\nl’intervento richiesto a " + facts.companyName
                                         + " è stato completato.\nRichiesta: " + facts.description + "\n",
                                     context.caller.userId});
        return sent(1);
    });
}

// The validated report goes to the customer as a PDF attachment; only owners and administrators
// send it, and only for a closed intervention.
FunctionResponse sendCustomerReport(const FunctionContext &context, const FunctionRequest &request)
{
    // Both conditions must hold, and the second query runs only when the first passes. A member
    // who fails either gets the same 404 as for an unknown id, not a 403.
    const auto mayAdminister = [](PGconn *db, const InterventionFacts &facts) {
        return memberFeatureAllowed(db, facts.companyId, "can_view_interventions")
               && companyAdministrator(db, facts.companyId);
    };
    return withIntervention(context, request, mayAdminister,
                            [&](PGconn *db, const nlohmann::json &body, const InterventionFacts &facts,
                                const CompanyMailSettings &settings) -> FunctionResponse {
        // The tests run from cheap to costly: the name and size need no database, and the PDF is
        // decoded only when the intervention is closed and the customer has an address.
        const auto fileName = teamTextField(body, "file_name");
        const auto pdf = teamTextField(body, "pdf_base64");
        if (!fileName || !validPdfFileName(*fileName))
            return teamFunctionError(400, "Nome del file non valido.");
        // Base64 of at most 10 MB of PDF.
        if (!pdf || pdf->empty() || pdf->size() > 14 * 1024 * 1024)
            return teamFunctionError(400, "Rapportino non valido.");
        if (facts.status != "closed")
            return teamFunctionError(409, "Il rapportino si invia solo per interventi validati.");
        if (!facts.customerEmail)
            return teamFunctionError(400, "Il cliente non ha un indirizzo email.");
        // Decodes the attachment in PostgreSQL and compares its first five bytes with the PDF
        // signature. A shorter file can't match, and text that isn't valid Base64 raises a
        // database error. Only the signature is tested, not the rest of the document.
        const PgResult check = pgExec(db, "select (substring(decode($1, 'base64') from 1 for 5) = '%PDF-'::bytea)::text",
                                      {*pdf});
        if (pgValue(check, 0, 0).value_or("false") != "true")
            return teamFunctionError(400, "Rapportino non valido.");
        if (auto refusal = mailLimitReached(context, facts.companyId, {*facts.customerEmail}))
            return *refusal;
        // As queueCompanyMail, with the PDF attached to the outbox row.
        const std::string subject = "Rapporto di intervento - " + facts.companyName;
        // Written directly because the row carries an attachment. The PDF is decoded again here,
        // so the outbox holds bytes and not Base64 text.
        pgExec(db,
               "insert into local.outbox (to_email, subject, body, kind, from_name, reply_to, attachment_name,"
               " attachment) values ($1, $2, $3, 'intervention_customer_report', $4, $5, $6, decode($7, 'base64'))",
               {facts.customerEmail, subject,
                "Gentile cliente,\nin allegato il rapporto dell’intervento svolto da " + facts.companyName + ".\n",
                settings.senderName, settings.replyTo, *fileName, *pdf});
        // The delivery log reuses the subject of the outbox row and names the caller as creator. A
        // direct outbox insert has to add this record itself.
        pgExec(db,
               "insert into public.notification_deliveries (company_id, notification_type, status, recipient_email,"
               " subject, created_by) values ($1::uuid, 'intervention_customer_report', 'sent', $2, $3, $4::uuid)",
               {facts.companyId, facts.customerEmail, subject, context.caller.userId});
        pgExec(db, "update public.interventions set customer_report_sent_at = now() where id = $1::uuid", {facts.id});
        return sent(1);
    });
}

// These four objects exist for their constructors, which tie a public function name to its
// handler. Changing a string changes the name under which the function is registered.
const FunctionRegistrar assignmentRegistrar("notify-intervention-assignment", notifyAssignment);
const FunctionRegistrar reportRegistrar("notify-intervention-report", notifyReport);
const FunctionRegistrar completionRegistrar("notify-intervention-customer-completion", notifyCustomerCompletion);
const FunctionRegistrar customerReportRegistrar("send-intervention-customer-report", sendCustomerReport);

} // namespace

} // namespace morvane::backend
