/*
 * Mails a site survey's estimate request sheet, received as a base64 PDF, to the administration
 * addresses of the company that owns the request. The body is checked first without the database;
 * then one transaction looks up the request and the caller's right, tests the PDF, checks the mail
 * budget and queues the mails. Each refusal inside the transaction rolls back before it answers,
 * so the connection is not left inside it.
 */
#include "functions/company_mail.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace morvane::backend {

namespace {

// One text for a missing request and for a refused one, so the answer does not tell a caller
// whether another company's id exists.
const char *const kEstimateRequestNotFound = "Richiesta di preventivo non trovata.";

// The estimate request sheet goes to the company's administration as a PDF attachment. Company
// and right come from the request row, never from the body: another company's request reads as
// not found. The caller marks the request transmitted once this answered.
FunctionResponse sendEstimateRequest(const FunctionContext &context, const FunctionRequest &request)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    // An empty body is parsed as null and broken JSON gives a discarded value instead of an
    // exception; neither is an object, so both end in the 400 below.
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "Richiesta non valida.");
    const auto requestId = teamTextField(body, "estimate_request_id");
    const auto fileName = teamTextField(body, "file_name");
    const auto pdf = teamTextField(body, "pdf_base64");
    if (!requestId)
        return teamFunctionError(400, "Richiesta non valida.");
    if (!fileName || !validPdfFileName(*fileName))
        return teamFunctionError(400, "Nome del file non valido.");
    // Base64 of at most 10 MB of PDF.
    if (!pdf || pdf->empty() || pdf->size() > 14 * 1024 * 1024)
        return teamFunctionError(400, "Scheda non valida.");

    PGconn *db = context.service();
    try {
        pgCommand(db, "BEGIN");
        // The prospect's name is the first of these that is not blank: company name, first and
        // last name, contact name, the word "Prospect". With a blank company and first name and
        // the last name "Rossi" it is "Rossi", since concat_ws skips nulls.
        const PgResult facts = pgExec(
            db,
            "select r.company_id::text, coalesce(co.name, ''),"
            " coalesce(nullif(btrim(s.company_name), ''),"
            "   nullif(btrim(concat_ws(' ', nullif(btrim(s.first_name), ''), nullif(btrim(s.last_name), ''))), ''),"
            "   nullif(btrim(s.contact_name), ''), 'Prospect'),"
            " public.member_feature_allowed(r.company_id, 'can_edit_site_surveys')::text"
            " from public.site_survey_estimate_requests r"
            " join public.companies co on co.id = r.company_id"
            " join public.site_surveys s on s.id = r.site_survey_id"
            " where r.id = $1::uuid",
            {*requestId});
        // The row count is tested first because column 3 can only be read when a row came back.
        if (PQntuples(facts.get()) == 0 || pgValue(facts, 0, 3).value_or("false") != "true") {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(404, kEstimateRequestNotFound);
        }
        const std::string companyId = pgValue(facts, 0, 0).value_or("");
        const std::string companyName = pgValue(facts, 0, 1).value_or("");
        const std::string prospect = pgValue(facts, 0, 2).value_or("");
        // Only the first five decoded bytes are compared with the PDF signature. Text that is not
        // base64 makes decode raise an error of class 22, which the catch below turns into a 400.
        const PgResult check = pgExec(db, "select (substring(decode($1, 'base64') from 1 for 5) = '%PDF-'::bytea)::text", {*pdf});
        if (pgValue(check, 0, 0).value_or("false") != "true") {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(400, "Scheda non valida.");
        }
        const CompanyMailSettings settings = readCompanyMailSettings(db, companyId).value_or(CompanyMailSettings{});
        const std::vector<std::string> office = administrationRecipients(db, companyId, settings);
        // The whole list is checked before the first mail is queued, so a refusal never leaves
        // some of the addresses served.
        if (auto refusal = mailLimitReached(context, companyId, office)) {
            pgCommand(db, "ROLLBACK");
            return *refusal;
        }
        for (const std::string &address : office) {
            CompanyMail mail{companyId, "site_survey_estimate_request", address,
                             "Scheda tecnica per preventivazione - " + prospect,
                             "In allegato la scheda tecnica per la preventivazione del sopralluogo presso " + prospect
                                 + ", trasmessa da " + companyName + ".\n",
                             context.caller.userId};
            mail.attachmentName = *fileName;
            mail.attachmentBase64 = *pdf;
            queueCompanyMail(db, settings, mail);
        }
        pgCommand(db, "COMMIT");
        return {200, nlohmann::json{{"sent", office.size()}}.dump()};
    } catch (const PgError &error) {
        // Plain PQexec reports a failure in its result instead of throwing, so a lost connection
        // cannot replace the error being answered; the result still has to be freed.
        PQclear(PQexec(db, "ROLLBACK"));
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

const FunctionRegistrar sendEstimateRequestRegistrar("send-site-survey-estimate-request", sendEstimateRequest);

} // namespace

} // namespace morvane::backend
