/*
 * Links an outside calendar account through the OAuth authorization code flow with PKCE, in two
 * handlers that meet only in a row of `calendar_oauth_requests`. The signed-in handler creates the
 * row and hands out the authorization address, then answers polls about it or deletes it. The
 * callback finds the same row by the hash of `state`, claims it, trades the code for tokens and
 * leaves the row 'ready' or 'failed' for the next poll to report. The row's `sealed` column holds
 * first the PKCE verifier, then the tokens, both sealed under the row's id.
 */
#include "core/crypto.h"
#include "core/http.h"
#include "functions/calendar_event_map.h"
#include "functions/calendar_remote.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>

namespace morvane::backend {

namespace {

using nlohmann::json;

constexpr const char *kClientId = kCalendarOAuthClientId;
constexpr const char *kCallbackPath = "/functions/v1/calendar-oauth-callback";

// Relies on httplib's `detail` namespace, which is internal to that library, so check this call
// when upgrading it.
std::string percentEncoded(const std::string &text)
{
    return httplib::detail::encode_query_param(text);
}

// Used both for the authorization address and for the token exchange: OAuth requires the two
// values to be identical, so both must keep coming from here.
std::string redirectUri(const FunctionContext &context)
{
    return context.server.baseUrl + kCallbackPath;
}

// A new authorization request: the PKCE verifier stays sealed in the request's row, the `state`
// leaves only inside the authorization address and is stored as its hash.
FunctionResponse start(const FunctionContext &context, const std::string &companyId, const std::string &provider,
                       const std::string &origin)
{
    const std::string verifier = randomToken(32);
    const std::string state = randomToken(32);
    PGconn *db = context.service();
    // The row is written in two steps, because sealing needs the id that the insert returns. The
    // transaction keeps a row without its verifier from ever being visible to the callback.
    pgCommand(db, "BEGIN");
    // Requests nobody finished are forgotten a day after they ran out.
    pgExec(db, "delete from public.calendar_oauth_requests where expires_at < now() - interval '1 day'");
    // `status` and `expires_at` are left to the table; the callback accepts the row only while its
    // status is 'waiting'.
    const PgResult made = pgExec(db,
                                 "insert into public.calendar_oauth_requests (company_id, provider, created_by,"
                                 " state_hash) values ($1::uuid, $2, $3::uuid, $4) returning id::text",
                                 {companyId, provider, *context.caller.userId, sha256Hex(state)});
    const std::string id = pgValue(made, 0, 0).value_or("");
    // The id is passed to the sealing as well, and the callback must open the secret with the same
    // id.
    pgExec(db, "update public.calendar_oauth_requests set sealed = $2 where id = $1::uuid",
           {id, sealCalendarSecret(json{{"verifier", verifier}}.dump(), id)});
    pgCommand(db, "COMMIT");
    // The challenge is the base64url form of the raw SHA-256 digest, not of its hex text, as S256
    // demands. Only this derived value travels through the browser; the verifier itself is sent
    // later, in the token exchange.
    const std::string url = origin + "/oauth/" + provider + "/authorize?response_type=code&client_id=" + kClientId
                            + "&redirect_uri=" + percentEncoded(redirectUri(context)) + "&scope=calendar&state=" + state
                            + "&code_challenge=" + base64UrlEncode(sha256(verifier)) + "&code_challenge_method=S256";
    return {200, json{{"url", url}, {"requestId", id}}.dump()};
}

// Expiry is looked at before the status, so a row that is 'ready' but past `expires_at` still
// reads as expired. The company in the condition keeps one company from reading another's request
// by its id.
FunctionResponse status(PGconn *db, const std::string &companyId, const std::string &requestId)
{
    const PgResult row = pgExec(db,
                                "select status, (expires_at <= now())::text, coalesce(calendars, '[]'::jsonb)::text"
                                " from public.calendar_oauth_requests where id = $1::uuid and company_id = $2::uuid",
                                {requestId, companyId});
    // Gone (cancelled, linked, or never this company's): as good as expired for the dialog.
    if (PQntuples(row.get()) == 0 || pgValue(row, 0, 1) == "true")
        return {200, json{{"status", "expired"}}.dump()};
    // 'waiting' and 'failed' go out as they are; only 'ready' brings the calendars along.
    const std::string state = pgValue(row, 0, 0).value_or("");
    if (state != "ready")
        return {200, json{{"status", state}}.dump()};
    return {200, json{{"status", "ready"}, {"calendars", json::parse(pgValue(row, 0, 2).value_or("[]"))}}.dump()};
}

// Prepares, reads and cancels the authorization of a Google or Microsoft 365 account, and tells
// which of the two can be linked; for an owner or administrator holding "calendar.manage".
FunctionResponse calendarOAuth(const FunctionContext &context, const FunctionRequest &request)
{
    // `start` dereferences `userId` for `created_by`, so this check has to come first.
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    // Parsing without exceptions turns malformed text into a discarded value, and an empty body is
    // read as null; neither is an object, so both end in the 400 below.
    const json body = json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "invalid_request");
    const auto action = teamTextField(body, "action");
    const auto companyId = teamTextField(body, "companyId");
    // Checked here because the queries cast the text to uuid, and a bad one would otherwise
    // surface as a database error.
    if (!action || !companyId || !isUuidText(*companyId))
        return teamFunctionError(400, "invalid_request");
    PGconn *db = context.service();
    try {
        if (!callerManagesCalendars(db, *companyId))
            return teamFunctionError(403, "forbidden");
        const CalendarSettings settings = calendarSettings();
        if (*action == "availability")
            return {200, json{{"google", settings.oauthOrigins.count("google") > 0},
                              {"microsoft365", settings.oauthOrigins.count("microsoft365") > 0}}
                             .dump()};
        // From here on a provider is required, even for "status" and "cancel", which do not use it
        // afterwards; "availability" is answered above because it concerns both.
        const auto provider = teamTextField(body, "provider");
        if (!provider || (*provider != "google" && *provider != "microsoft365"))
            return teamFunctionError(400, "invalid_request");
        if (*action == "start") {
            const auto origin = settings.oauthOrigins.find(*provider);
            if (origin == settings.oauthOrigins.end())
                return teamFunctionError(422, "configuration");
            return start(context, *companyId, *provider, origin->second);
        }
        const auto requestId = teamTextField(body, "requestId");
        if (!requestId || !isUuidText(*requestId))
            return teamFunctionError(400, "invalid_request");
        if (*action == "status")
            return status(db, *companyId, *requestId);
        if (*action == "cancel") {
            // Deleting no row is also a success, so a cancel can be repeated. Once the row is
            // gone, a callback that has not yet claimed it finds no match for its `state`.
            pgExec(db, "delete from public.calendar_oauth_requests where id = $1::uuid and company_id = $2::uuid",
                   {*requestId, *companyId});
            return {200, json::object().dump()};
        }
        return teamFunctionError(400, "invalid_request");
    } catch (const PgError &error) {
        // An error inside `start` leaves its transaction open and aborted on this connection,
        // which would refuse further statements. Outside a transaction ROLLBACK only raises a
        // warning, and plain PQexec reports failure without throwing.
        PQclear(PQexec(db, "ROLLBACK"));
        return teamFunctionError(teamFunctionStatus(error), "not_saved");
    }
}

// `text` goes into the HTML unescaped: pass fixed strings only, never anything taken from the
// request or the provider. The page is not to be cached, as its address carries the code and the
// state.
FunctionResponse callbackPage(int status, const std::string &text)
{
    FunctionResponse response(status,
                              "<!doctype html><html lang=\"it\"><meta charset=\"utf-8\"><title>Morvane</title><body><p>"
                                  + text + "</p></body></html>",
                              "text/html; charset=utf-8");
    response.headers = {{"Cache-Control", "no-store"}, {"Content-Security-Policy", "default-src 'none'"}};
    return response;
}

// The first match wins, and a missing parameter looks the same as an empty one.
std::string queryValue(const FunctionRequest &request, const std::string &name)
{
    for (const auto &[key, value] : request.query)
        if (key == name)
            return value;
    return {};
}

// The provider's return, in the user's browser, without a sign-in: the `state` is the proof and
// counts once. The code is exchanged with the sealed verifier, the account's writable calendars
// listed and the tokens sealed in the request's row until the link is saved.
FunctionResponse calendarOAuthCallback(const FunctionContext &context, const FunctionRequest &request)
{
    const std::string state = queryValue(request, "state");
    if (state.empty() || state.size() > 200)
        return callbackPage(400, "Richiesta non valida.");
    // The exchange and the listing wait on the provider: within the company's place for remote
    // work, taken before the state is spent so that a refusal leaves the link good for a retry.
    const PgResult waiting = pgExec(context.service(),
                                    "select company_id::text from public.calendar_oauth_requests"
                                    " where state_hash = $1 and status = 'waiting'",
                                    {sha256Hex(state)});
    if (PQntuples(waiting.get()) == 0)
        return callbackPage(400, "Richiesta non valida o già usata. Avvia un nuovo collegamento da Morvane.");
    const std::string company = pgValue(waiting, 0, 0).value_or("");
    // The connection is given back before asking for a place; later steps call `context.service()`
    // again instead of keeping a pointer across this.
    context.releaseService();
    SlowWorkGate::Refused refused;
    // `place` must stay in scope until the function returns, so that it covers both provider
    // calls.
    const auto place = context.server.remoteCalls.enter(company, refused);
    if (!place) {
        // 503 when the whole server is full, 429 otherwise. Retry-After is at least one second: a
        // computed 0 is sent as 1.
        FunctionResponse busy = callbackPage(refused.full == SlowWorkGate::Full::Total ? 503 : 429,
                                             "Servizio occupato. Ricarica questa pagina tra qualche istante.");
        busy.headers.emplace_back("Retry-After", std::to_string(std::max<long long>(1, refused.retryAfterSeconds)));
        return busy;
    }
    // The select above is only a look; this single update decides. If two requests bring the same
    // `state`, both may pass the select, but only one gets a row back here, since the hash is
    // replaced in the same statement.
    const PgResult claimed = pgExec(context.service(),
                                    "update public.calendar_oauth_requests set state_hash = 'used:' || id::text"
                                    " where state_hash = $1 and status = 'waiting'"
                                    " returning id::text, provider, sealed, (expires_at <= now())::text",
                                    {sha256Hex(state)});
    if (PQntuples(claimed.get()) == 0)
        return callbackPage(400, "Richiesta non valida o già usata. Avvia un nuovo collegamento da Morvane.");
    const std::string id = pgValue(claimed, 0, 0).value_or("");
    const std::string provider = pgValue(claimed, 0, 1).value_or("");
    // For use only after the claim: the state is spent by then, so the row is closed as 'failed'
    // and its secret erased, and the user has to start again.
    auto fail = [&](const std::string &text) {
        pgExec(context.service(),
               "update public.calendar_oauth_requests set status = 'failed', sealed = null where id = $1::uuid", {id});
        return callbackPage(400, text);
    };
    if (pgValue(claimed, 0, 3) == "true")
        return fail("Autorizzazione scaduta. Avvia un nuovo collegamento da Morvane.");
    const std::string code = queryValue(request, "code");
    if (!queryValue(request, "error").empty() || code.empty())
        return fail("Autorizzazione non concessa. Puoi chiudere questa pagina.");
    const auto opened = openCalendarSecret(pgValue(claimed, 0, 2).value_or(""), id);
    // Parsed answers stay non-const: a missing key then reads as null through operator[] (the
    // const operator[] on a missing key is undefined behaviour).
    json secret = opened ? json::parse(*opened, nullptr, false) : json();
    // Looked up afresh, because the provider may have been configured differently when the request
    // was started.
    const CalendarSettings settings = calendarSettings();
    const auto origin = settings.oauthOrigins.find(provider);
    if (!secret.is_object() || !secret["verifier"].is_string() || origin == settings.oauthOrigins.end())
        return fail("Servizio non configurato.");

    // The claim took a connection again; it is released so that none is held during the two
    // provider calls.
    context.releaseService();
    const ProviderReply exchanged =
        providerRequest(origin->second, "POST", "/oauth/" + provider + "/token",
                        "grant_type=authorization_code&code=" + percentEncoded(code)
                            + "&code_verifier=" + percentEncoded(secret["verifier"].get<std::string>())
                            + "&redirect_uri=" + percentEncoded(redirectUri(context)) + "&client_id=" + kClientId,
                        "application/x-www-form-urlencoded", {});
    const auto tokens = readTokenAnswer(json::parse(exchanged.body, nullptr, false));
    // A refresh token is mandatory: without one the link would stop working when the access token
    // runs out.
    if (exchanged.status != 200 || !tokens || tokens->refresh.empty())
        return fail("Autorizzazione non riuscita. Avvia un nuovo collegamento da Morvane.");
    const ProviderReply listed = providerRequest(origin->second, "GET", "/v1/calendars", {}, {}, tokens->access);
    const auto listing = readCalendarList(json::parse(listed.body, nullptr, false));
    if (listed.status != 200 || !listing)
        return fail("Impossibile leggere i calendari dell’account.");
    // The lifetime is relative, so it is stored as an absolute Unix time in seconds: at 1700000000
    // with a lifetime of 3600, the result is 1700003600.
    const long long expiresAt =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()
        + tokens->lifetime;
    const json sealed{{"access_token", tokens->access}, {"refresh_token", tokens->refresh}, {"expires_at", expiresAt}};
    // One statement replaces the verifier with the tokens and sets 'ready' together with the
    // calendars, so a poll never sees 'ready' without its list.
    pgExec(context.service(),
           "update public.calendar_oauth_requests set status = 'ready', sealed = $2, calendars = $3::jsonb,"
           " account_label = $4 where id = $1::uuid",
           {id, sealCalendarSecret(sealed.dump(), id), listing->calendars.dump(), listing->account});
    return callbackPage(200, "Autorizzazione completata. Torna a Morvane e premi “Carica calendari”.");
}

const FunctionRegistrar calendarOAuthRegistrar("calendar-oauth", calendarOAuth);
// The name must stay equal to the last segment of `kCallbackPath`, or the provider would send
// users to an address this handler does not serve.
const FunctionRegistrar callbackRegistrar("calendar-oauth-callback", calendarOAuthCallback, false, true);

} // namespace

} // namespace morvane::backend
