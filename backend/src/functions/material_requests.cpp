/*
 * Stores requests for materials and mails them to the office, under the four actions submit,
 * retry, update and complete. The main handler validates the body, then checks rights and locks
 * the row in a first transaction; submit and retry go on to mailOrSaved, which sends in a second
 * one. That split keeps a stored request even when its mail fails, and the row's email_status
 * tells a later retry whether anything is left to send. The client supplies the id, which makes
 * repeating a submit harmless.
 */
#include "core/http.h"
#include "core/mail_budget.h"
#include "functions/company_mail.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <variant>

namespace morvane::backend {

namespace {

const char *const kInvalid = "Richiesta non valida.";
const char *const kMaterialRequestNotFound = "Richiesta materiale non trovata.";
const char *const kInvalidItems = "Completa descrizione e quantità positiva di ogni materiale.";
// Inclusive: 30 items are accepted, 31 refuse the whole request.
const std::size_t kMaxMaterialItems = 30;

// Characters, not bytes: the dialog counts what the user typed.
std::size_t utf8Length(const std::string &text)
{
    std::size_t count = 0;
    // Counts each byte that isn't a UTF-8 continuation byte, which has the form 10xxxxxx. "più"
    // takes four bytes, the last one a continuation, and counts as 3. An accent sent as a separate
    // combining character counts on its own.
    for (const unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

// The items as the dialog checks them, in the dialog's key order; nullopt when any is refused.
std::optional<nlohmann::ordered_json> validItems(const nlohmann::json &body)
{
    const auto it = body.find("items");
    // An empty list is refused as well, so a stored request has at least one item.
    if (it == body.end() || !it->is_array() || it->empty() || it->size() > kMaxMaterialItems)
        return std::nullopt;
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto &item : *it) {
        if (!item.is_object())
            return std::nullopt;
        const auto material = item.find("material");
        const auto description = item.find("description");
        const auto quantity = item.find("quantity");
        // The type tests must precede the get calls below, which throw on a value of another type.
        if (material == item.end() || !material->is_string() || description == item.end()
            || !description->is_string() || quantity == item.end() || !quantity->is_number())
            return std::nullopt;
        const std::string name = trimmed(material->get<std::string>());
        const std::string what = trimmed(description->get<std::string>());
        const double amount = quantity->get<double>();
        // Lengths are measured after trimming, so a name of spaces is empty. Quantity 0 is
        // refused, while 0.5 and 100000 pass. The finite test is needed because NaN fails both
        // comparisons and would slip through.
        if (name.empty() || utf8Length(name) > 200 || what.empty() || utf8Length(what) > 500 || !std::isfinite(amount)
            || amount <= 0 || amount > 100000)
            return std::nullopt;
        // A fresh object is built, so keys the client added beyond these three are dropped.
        nlohmann::ordered_json stored = nlohmann::ordered_json::object();
        stored["material"] = name;
        stored["description"] = what;
        // Stores the original JSON number and not the double read above, so 2 stays 2 and doesn't
        // become 2.0 in the mail.
        stored["quantity"] = *quantity;
        items.push_back(std::move(stored));
    }
    return items;
}

// Validated content, ready to be bound as query parameters. Values come only from contentOf, so
// later code relies on the limits checked there.
struct Content
{
    std::string items; // JSON text
    // Empty, never null, when the body had no notes.
    std::string notes;
    // No value means no customer; an update then clears the one stored before.
    std::optional<std::string> customerId;
};

// The request's content from the body; an error answer when it is refused.
std::variant<Content, FunctionResponse> contentOf(const nlohmann::json &body)
{
    // Items come first and are mandatory, while notes and customer may be missing or null. The
    // variant holds either complete content or the refusal, so half-checked content can't reach
    // the caller.
    const std::optional<nlohmann::ordered_json> items = validItems(body);
    if (!items)
        return teamFunctionError(400, kInvalidItems);
    Content content;
    content.items = items->dump();
    const auto notes = body.find("notes");
    if (notes != body.end() && !notes->is_null()) {
        if (!notes->is_string())
            return teamFunctionError(400, kInvalid);
        content.notes = trimmed(notes->get<std::string>());
        if (utf8Length(content.notes) > 4000)
            return teamFunctionError(400, kInvalid);
    }
    const auto customer = body.find("customer_id");
    if (customer != body.end() && !customer->is_null()) {
        // The format is tested here because the queries cast this text to uuid, and a bad value
        // would otherwise surface as a database error.
        if (!customer->is_string() || !isUuidText(customer->get<std::string>()))
            return teamFunctionError(400, kInvalid);
        content.customerId = customer->get<std::string>();
    }
    return content;
}

// The customer's name as the application shows it; nullopt when the customer is not the company's.
std::optional<std::string> customerName(PGconn *db, const std::string &companyId, const std::string &customerId)
{
    // Filtering on both id and company makes another company's customer look absent. The case
    // always yields some text: a company with a blank name becomes "Azienda senza nome".
    const PgResult r = pgExec(
        db,
        "select case when c.customer_type = 'company'"
        "   then coalesce(nullif(btrim(c.company_name), ''), 'Azienda senza nome')"
        "   else coalesce(nullif(concat_ws(' ', nullif(btrim(c.first_name), ''), nullif(btrim(c.last_name), '')), ''),"
        "     'Cliente senza nome') end"
        " from public.customers c where c.id = $1::uuid and c.company_id = $2::uuid",
        {customerId, companyId});
    if (PQntuples(r.get()) == 0)
        return std::nullopt;
    return pgValue(r, 0, 0);
}

// Picks the first of the member's name, the member's address, the account's address and a label
// made from the id. For a user id starting with 0a1b2c3d the label is "Utente 0a1b2c3d".
std::string requesterName(PGconn *db, const std::string &companyId, const std::string &userId)
{
    // The one-row subquery guarantees a result even when neither join matches. The user id is
    // passed twice because $2 is cast to uuid while left() needs $3 as text.
    const PgResult r = pgExec(
        db,
        "select coalesce(nullif(concat_ws(' ', nullif(btrim(m.first_name), ''), nullif(btrim(m.last_name), '')), ''),"
        "  nullif(btrim(m.email), ''), nullif(btrim(u.email), ''), 'Utente ' || left($3, 8))"
        " from (select 1) as one"
        " left join public.company_members m on m.company_id = $1::uuid and m.user_id = $2::uuid"
        " left join auth.users u on u.id = $2::uuid",
        {companyId, userId, userId});
    return pgValue(r, 0, 0).value_or("Utente " + userId.substr(0, 8));
}

// The few columns that decide what an action may do, read while the row is locked.
struct StoredRequest
{
    std::string companyId;
    // Can be absent; such a request is editable only by administrators, since no caller's id
    // equals a missing value.
    std::optional<std::string> requestedBy;
    std::string status;
    std::string emailStatus;
};

// Must run inside a transaction: "for update" holds the row until COMMIT or ROLLBACK, so two
// actions on one request take turns. An id that doesn't exist locks nothing, which is why the
// insert later needs its own guard.
std::optional<StoredRequest> lockRequest(PGconn *db, const std::string &id)
{
    const PgResult r = pgExec(db,
                              "select company_id::text, requested_by::text, status, email_status"
                              " from public.material_requests where id = $1::uuid for update",
                              {id});
    if (PQntuples(r.get()) == 0)
        return std::nullopt;
    return StoredRequest{pgValue(r, 0, 0).value_or(""), pgValue(r, 0, 1), pgValue(r, 0, 2).value_or(""),
                         pgValue(r, 0, 3).value_or("")};
}

// The office's address when the company named one in its settings, else every active owner and
// administrator with an address.
std::vector<std::string> recipients(PGconn *db, const std::string &companyId, const CompanyMailSettings &settings)
{
    // A configured address replaces the administrators altogether; it isn't added to them.
    if (settings.materialRequestsEmail && !settings.materialRequestsEmail->empty())
        return {*settings.materialRequestsEmail};
    // The member's own address comes before the account's. Two administrators sharing an address
    // get one mail through "distinct".
    const PgResult r = pgExec(db,
                              "select distinct coalesce(nullif(btrim(m.email), ''), u.email)"
                              " from public.company_members m left join auth.users u on u.id = m.user_id"
                              " where m.company_id = $1::uuid and m.active and m.role in ('owner', 'admin')"
                              " and coalesce(nullif(btrim(m.email), ''), u.email) is not null order by 1",
                              {companyId});
    std::vector<std::string> addresses;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        addresses.push_back(pgValue(r, i, 0).value_or(""));
    return addresses;
}

// Sent also covers a mail that had gone out earlier. Limited is kept apart from Failed because it
// comes with an answer to pass on.
enum class Mailing { Sent, Failed, Limited };

// Queues the initial mail and marks it sent, in one transaction; `refusal` holds the answer when
// the mail budget is spent.
Mailing sendInitialMail(PGconn *db, const std::string &id, const FunctionContext &context, std::optional<FunctionResponse> &refusal)
{
    const std::optional<std::string> &caller = context.caller.userId;
    try {
        pgCommand(db, "BEGIN");
        // Locks the row again, since the first transaction has ended. Of two retries at the same
        // time, the second waits here, then reads "sent" and queues nothing.
        const PgResult r = pgExec(db,
                                  "select company_id::text, requester_name, coalesce(customer_name_snapshot, ''),"
                                  " items::text, notes, email_status from public.material_requests"
                                  " where id = $1::uuid for update",
                                  {id});
        if (PQntuples(r.get()) == 0 || pgValue(r, 0, 5).value_or("") == "sent") {
            pgCommand(db, "ROLLBACK");
            // The result lives in client memory, so it can still be read after the rollback. A row
            // means the mail was already sent; no row means there is nothing to send.
            return PQntuples(r.get()) != 0 ? Mailing::Sent : Mailing::Failed;
        }
        const std::string companyId = pgValue(r, 0, 0).value_or("");
        const CompanyMailSettings settings = readCompanyMailSettings(db, companyId).value_or(CompanyMailSettings{});
        const std::vector<std::string> addresses = recipients(db, companyId, settings);
        // Without an address the status stays unsent, so a retry can succeed once the company has
        // a recipient.
        if (addresses.empty()) {
            pgCommand(db, "ROLLBACK");
            return Mailing::Failed;
        }
        // Set before anything is queued; Limited is the only outcome that leaves a value in it.
        refusal = mailLimitReached(context, companyId, addresses);
        if (refusal) {
            pgCommand(db, "ROLLBACK");
            return Mailing::Limited;
        }
        const std::string requester = pgValue(r, 0, 1).value_or("");
        std::string body = "Nuova richiesta materiale da " + requester + ".\n";
        if (const std::string customer = pgValue(r, 0, 2).value_or(""); !customer.empty())
            body += "Cliente: " + customer + "\n";
        body += "\n";
        // Parsed without exceptions: unreadable items leave the list out of the mail but don't
        // stop it.
        const nlohmann::json items = nlohmann::json::parse(pgValue(r, 0, 3).value_or("[]"), nullptr, false);
        if (items.is_array()) {
            for (const auto &item : items) {
                // dump() writes the number as stored. Material "Tubo", quantity 2 and description
                // "rame" give the line "- Tubo × 2: rame".
                const std::string quantity = item.value("quantity", nlohmann::json()).dump();
                body += "- " + item.value("material", std::string()) + " × " + quantity + ": "
                    + item.value("description", std::string()) + "\n";
            }
        }
        if (const std::string notes = pgValue(r, 0, 4).value_or(""); !notes.empty())
            body += "\nNote: " + notes + "\n";
        for (const std::string &address : addresses) {
            queueCompanyMail(db, settings,
                             CompanyMail{companyId, "material_request", address, "Richiesta materiale - " + requester,
                                         body, caller});
        }
        // Commits together with the queued mails. Marking the row in a separate step could lose
        // the mail or send it twice.
        pgExec(db, "update public.material_requests set email_status = 'sent', updated_at = now() where id = $1::uuid",
               {id});
        pgCommand(db, "COMMIT");
        return Mailing::Sent;
    } catch (const PgError &) {
        // The error's text is dropped here, and the caller turns Failed into a message saying that
        // the request is saved.
        PQclear(PQexec(db, "ROLLBACK"));
        return Mailing::Failed;
    }
}

FunctionResponse ok(const std::string &id, const std::string &status)
{
    return {200, nlohmann::json{{"id", id}, {"status", status}}.dump()};
}

// After the row is committed: the initial mail, or an error that says the request is stored.
FunctionResponse mailOrSaved(PGconn *db, const std::string &id, const FunctionContext &context,
                             const std::string &status)
{
    // Filled only when sendInitialMail returns Limited, so it is dereferenced only in that branch.
    std::optional<FunctionResponse> refusal;
    const Mailing mailing = sendInitialMail(db, id, context, refusal);
    if (mailing == Mailing::Sent)
        return ok(id, status);
    if (mailing == Mailing::Limited) {
        // The request is stored; its mail waits for "Riprova invio".
        FunctionResponse limited = *refusal;
        // Keeps the refusal's status but replaces its body, adding "saved" so the client knows a
        // retry is enough and nothing has to be typed again.
        limited.body = nlohmann::json{{"error", kMailLimitMessage}, {"saved", true}}.dump();
        return limited;
    }
    // The 502 concerns the mail alone: the row was committed before this function was called.
    return {502, nlohmann::json{{"error", "Richiesta salvata, ma l’email iniziale non è stata inviata. Usa “Riprova invio”."},
                                {"saved", true}}
                     .dump()};
}

FunctionResponse materialRequests(const FunctionContext &context, const FunctionRequest &request)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, kInvalid);
    const auto companyId = teamTextField(body, "company_id");
    const auto id = teamTextField(body, "id");
    const auto action = teamTextField(body, "action");
    // Both ids must be well-formed before any query casts them to uuid.
    if (!companyId || !id || !action || !isUuidText(*companyId) || !isUuidText(*id))
        return teamFunctionError(400, kInvalid);
    const bool withContent = body.contains("items");
    if (*action != "submit" && *action != "retry" && *action != "update" && *action != "complete")
        return teamFunctionError(400, kInvalid);

    std::optional<Content> content;
    // A retry may carry the items or not. With them it can also create a request that never
    // reached the database; without them it can only mail one already stored.
    if (*action == "submit" || *action == "update" || (*action == "retry" && withContent)) {
        auto parsed = contentOf(body);
        if (auto *refusal = std::get_if<FunctionResponse>(&parsed))
            return *refusal;
        // Safe from a wrong alternative: the refusal case has already returned.
        content = std::get<Content>(std::move(parsed));
    }

    PGconn *db = context.service();
    const std::string &userId = *context.caller.userId;
    try {
        // Everything up to the matching COMMIT or ROLLBACK shares this transaction, and each early
        // return below must end it first, or the connection would stay inside it.
        pgCommand(db, "BEGIN");
        // The caller's claims are set on this connection: the same right as the table's read policy.
        if (!memberFeatureAllowed(db, *companyId, "materials.view")) {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(403, "Accesso negato.");
        }
        const std::optional<StoredRequest> stored = lockRequest(db, *id);
        // Another company's request reads as not found, so ids reveal nothing.
        if (stored && stored->companyId != *companyId) {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(404, kMaterialRequestNotFound);
        }
        // The customer's name is copied into the request, so the mail shows the name as it was
        // when the request was stored or last updated, even if the customer is renamed later.
        std::optional<std::string> snapshot;
        if (content && content->customerId) {
            snapshot = customerName(db, *companyId, *content->customerId);
            if (!snapshot) {
                pgCommand(db, "ROLLBACK");
                return teamFunctionError(400, "Cliente non valido.");
            }
        }

        if (*action == "complete") {
            // Comes before the existence test, so a member who isn't an administrator gets 403
            // whether or not the id exists. Completing a completed request simply succeeds again.
            if (!companyAdministrator(db, *companyId)) {
                pgCommand(db, "ROLLBACK");
                return teamFunctionError(403, "Solo titolari e amministratori possono completare le richieste.");
            }
            if (!stored) {
                pgCommand(db, "ROLLBACK");
                return teamFunctionError(404, kMaterialRequestNotFound);
            }
            pgExec(db,
                   "update public.material_requests set status = 'completed', updated_at = now() where id = $1::uuid",
                   {*id});
            pgCommand(db, "COMMIT");
            return ok(*id, "completed");
        }

        if (*action == "update") {
            if (!stored) {
                pgCommand(db, "ROLLBACK");
                return teamFunctionError(404, kMaterialRequestNotFound);
            }
            // The row is locked, so it can't be completed between this test and the update below.
            if (stored->status != "open") {
                pgCommand(db, "ROLLBACK");
                return teamFunctionError(409, "La richiesta è già completata.");
            }
            // The requester may edit without being an administrator; the administrator query runs
            // only for others.
            if (stored->requestedBy != userId && !companyAdministrator(db, *companyId)) {
                pgCommand(db, "ROLLBACK");
                return teamFunctionError(403, "Puoi modificare solo le tue richieste.");
            }
            // The initial mail is left as it was: a change sends nothing.
            pgExec(db,
                   "update public.material_requests set items = $2::jsonb, notes = $3, customer_id = $4::uuid,"
                   " customer_name_snapshot = $5, updated_at = now() where id = $1::uuid",
                   {*id, content->items, content->notes, content->customerId, snapshot});
            pgCommand(db, "COMMIT");
            return ok(*id, "updated");
        }

        // "submit" and "retry": a known id never makes a second row; only an unconfirmed mail goes again.
        if (stored) {
            // Nothing was written; this ends the transaction and frees the row lock before
            // sendInitialMail begins its own. The content sent along with a known id is ignored,
            // so changes go through "update".
            pgCommand(db, "COMMIT");
            if (stored->emailStatus == "sent")
                return ok(*id, "exists");
            return mailOrSaved(db, *id, context, "sent");
        }
        // Only a retry without items gets here with an unknown id: there is nothing to store and
        // nothing to mail.
        if (!content) {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(404, kMaterialRequestNotFound);
        }
        // Two first submits with one id both find no row to lock, so the conflict clause settles
        // it: one inserts and gets the id back, the other gets zero rows.
        const PgResult inserted = pgExec(
            db,
            "insert into public.material_requests (id, company_id, requested_by, requester_name, customer_id,"
            " customer_name_snapshot, items, notes) values ($1::uuid, $2::uuid, $3::uuid, $4, $5::uuid, $6,"
            " $7::jsonb, $8) on conflict (id) do nothing returning id",
            {*id, *companyId, userId, requesterName(db, *companyId, userId), content->customerId, snapshot,
             content->items, content->notes});
        if (PQntuples(inserted.get()) == 0) {
            // A send with the same id got there first: it sends the mail; this one stores nothing.
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(409, "Richiesta già in invio. Riprova tra qualche istante.");
        }
        // Committing before the mail is what makes the "saved" flag in the error answers true.
        pgCommand(db, "COMMIT");
        return mailOrSaved(db, *id, context, "sent");
    } catch (const PgError &error) {
        // Clears a transaction left open by the error; when none is open, PostgreSQL only warns.
        // The result isn't checked, as the caught error is the one to report.
        PQclear(PQexec(db, "ROLLBACK"));
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

// Built for its constructor, which ties the handler to its public name; all four actions share it.
const FunctionRegistrar materialRequestsRegistrar("material-requests", materialRequests);

} // namespace

} // namespace morvane::backend
