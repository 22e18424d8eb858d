// A stand-in for the OAuth calendar providers (Google, Microsoft 365) on the relay origin, for a
// machine that cannot reach them: an authorization page with "Consenti" and "Nega", a token
// endpoint with PKCE (S256) and refresh, and a small calendar API over event maps, all in memory.
// Every consent makes a new account with two writable calendars and a read-only one. It exists
// only on a backend started with --calendar-oauth-stand-in or --test, returns only to this
// backend's own callback, and keeps a bounded number of accounts, tokens, events and bytes. In
// test mode routes under /oauth/test/ hand out an account's access token, expire or revoke its
// tokens and make a calendar read-only.
#include "relay/relay_routes.h"

#include "core/body_route.h"
#include "core/crypto.h"
#include "core/http.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace morvane::backend {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::minutes kCodeLifetime{5};
constexpr std::chrono::seconds kAccessLifetime{3600};
constexpr std::size_t kMaxEventsPerCalendar = 5000;
// What the process keeps at most: past these a consent or an event is refused (429).
constexpr std::size_t kMaxAccounts = 500;
constexpr std::size_t kMaxStoredEventBytes = 32u * 1024 * 1024;
constexpr std::size_t kMaxTokens = 10000;
// One event as the API takes it, like a shared appointment's map (413 past it).
constexpr std::size_t kMaxEventBytes = 64 * 1024;
constexpr const char *kCallbackPath = "/functions/v1/calendar-oauth-callback";

struct RemoteCopy
{
    std::string etag;
    json event;
};

struct Calendar
{
    std::string id;
    std::string name;
    bool writable = true;
    std::map<std::string, RemoteCopy> events;
};

struct Account
{
    std::string provider;
    std::string label;
    std::vector<Calendar> calendars;
};

struct Grant
{
    std::string provider;
    std::string challenge;
    std::string redirectUri;
    std::string clientId;
    std::string account;
    Clock::time_point expires;
};

struct AccessToken
{
    std::string account;
    Clock::time_point expires;
};

struct RefreshToken
{
    std::string provider;
    std::string account;
};

class StandIn final
{
public:
    std::mutex mutex;
    std::map<std::string, Account> accounts; // by label
    std::map<std::string, Grant> codes;
    std::map<std::string, AccessToken> access;
    std::map<std::string, RefreshToken> refresh;
    int made = 0;
    std::size_t storedBytes = 0; // of every calendar's events

    // A new account's label; empty once the stand-in holds all the accounts it keeps.
    std::string newAccount(const std::string &provider)
    {
        if (accounts.size() >= kMaxAccounts)
            return {};
        const std::string label = "utente" + std::to_string(++made) + "." + randomToken(4) + "@" + provider + ".prova";
        Account account{provider, label, {}};
        account.calendars.push_back({"cal-" + randomToken(9), "Lavoro", true, {}});
        account.calendars.push_back({"cal-" + randomToken(9), "Appuntamenti", true, {}});
        account.calendars.push_back({"cal-" + randomToken(9), "Festività", false, {}});
        accounts[label] = std::move(account);
        return label;
    }

    // Codes and access tokens that ran out go; false when the live ones still fill the store.
    bool roomForTokens()
    {
        const auto now = Clock::now();
        std::erase_if(codes, [now](const auto &item) { return item.second.expires <= now; });
        std::erase_if(access, [now](const auto &item) { return item.second.expires <= now; });
        return codes.size() + access.size() + refresh.size() < kMaxTokens;
    }

    std::string issueAccess(const std::string &account)
    {
        std::string token = randomToken(32);
        access[token] = {account, Clock::now() + kAccessLifetime};
        return token;
    }

    Account *bearer(const httplib::Request &request)
    {
        const auto token = bearerToken(request);
        if (!token)
            return nullptr;
        const auto found = access.find(*token);
        if (found == access.end() || found->second.expires <= Clock::now())
            return nullptr;
        const auto account = accounts.find(found->second.account);
        return account == accounts.end() ? nullptr : &account->second;
    }
};

StandIn &standIn()
{
    static StandIn state;
    return state;
}

bool knownProvider(const std::string &provider)
{
    return provider == "google" || provider == "microsoft365";
}

std::string param(const httplib::Params &params, const std::string &name)
{
    const auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

httplib::Params formOf(const httplib::Request &request)
{
    httplib::Params params;
    httplib::detail::parse_query_text(request.body, params);
    return params;
}

void page(httplib::Response &response, int status, const std::string &body)
{
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_header("Content-Security-Policy", "default-src 'none'; form-action *");
    response.set_content("<!doctype html><html lang=\"it\"><meta charset=\"utf-8\"><title>Autorizzazione</title><body>"
                             + body + "</body></html>",
                         "text/html; charset=utf-8");
}

// What an authorization request must carry: a code flow with an S256 challenge, returning to this
// backend's own callback and nowhere else (the consent redirects there with the code).
bool validAuthorization(const httplib::Params &params, const std::string &callback)
{
    const std::string challenge = param(params, "code_challenge");
    return param(params, "response_type") == "code" && !param(params, "client_id").empty()
           && !param(params, "state").empty() && param(params, "code_challenge_method") == "S256"
           && challenge.size() == 43 && param(params, "redirect_uri") == callback;
}

std::string withQuery(const std::string &address, const std::string &query)
{
    return address + (address.find('?') == std::string::npos ? "?" : "&") + query;
}

void authorizePage(const std::string &callback, const httplib::Request &request, httplib::Response &response)
{
    const std::string provider = request.matches[1];
    if (!knownProvider(provider) || !validAuthorization(request.params, callback))
        return page(response, 400, "<p>Richiesta di autorizzazione non valida.</p>");
    std::string fields;
    for (const char *name :
         {"response_type", "client_id", "redirect_uri", "state", "code_challenge", "code_challenge_method", "scope"})
        fields += "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\""
                  + markupEscaped(param(request.params, name)) + "\">";
    const std::string action = "/oauth/" + provider + "/consent";
    page(response, 200,
         "<h1>Accesso al calendario</h1><p>Morvane chiede di leggere e modificare i tuoi calendari.</p>"
         "<form method=\"post\" action=\""
             + action + "\">" + fields
             + "<button name=\"decision\" value=\"allow\">Consenti</button>"
               "<button name=\"decision\" value=\"deny\">Nega</button></form>");
}

// The user's answer: back to the client's address with a code, or with access_denied.
void consent(const std::string &callback, const httplib::Request &request, httplib::Response &response)
{
    const std::string provider = request.matches[1];
    const httplib::Params form = formOf(request);
    if (!knownProvider(provider) || !validAuthorization(form, callback))
        return page(response, 400, "<p>Richiesta di autorizzazione non valida.</p>");
    const std::string redirect = param(form, "redirect_uri");
    const std::string state = httplib::detail::encode_query_param(param(form, "state"));
    if (param(form, "decision") != "allow") {
        response.set_redirect(withQuery(redirect, "error=access_denied&state=" + state), 303);
        return;
    }
    StandIn &stand = standIn();
    std::string code = randomToken(32);
    {
        std::lock_guard lock(stand.mutex);
        const std::string account = stand.roomForTokens() ? stand.newAccount(provider) : std::string();
        if (account.empty()) {
            response.set_header("Retry-After", "3600");
            return page(response, 429, "<p>Troppi account di prova. Riavvia il backend per ricominciare.</p>");
        }
        stand.codes[code] = {provider, param(form, "code_challenge"), redirect, param(form, "client_id"),
                             account,  Clock::now() + kCodeLifetime};
    }
    response.set_redirect(withQuery(redirect, "code=" + code + "&state=" + state), 303);
}

void tokenError(httplib::Response &response, const char *error)
{
    sendJson(response, 400, {{"error", error}});
}

// A code for tokens (once, with the verifier of its challenge and the same client and address),
// or a refresh token for a new access token.
void issueToken(const httplib::Request &request, httplib::Response &response)
{
    const std::string provider = request.matches[1];
    const httplib::Params form = formOf(request);
    const std::string grant = param(form, "grant_type");
    StandIn &stand = standIn();
    std::lock_guard lock(stand.mutex);
    if (!knownProvider(provider))
        return tokenError(response, "invalid_request");
    if (grant == "authorization_code") {
        const auto found = stand.codes.find(param(form, "code"));
        if (found == stand.codes.end())
            return tokenError(response, "invalid_grant");
        const Grant granted = found->second;
        stand.codes.erase(found); // a code is good once, right or wrong
        const std::string verifier = param(form, "code_verifier");
        if (granted.provider != provider || granted.expires <= Clock::now()
            || granted.redirectUri != param(form, "redirect_uri") || granted.clientId != param(form, "client_id")
            || verifier.size() < 43 || verifier.size() > 128
            || !constantTimeEquals(base64UrlEncode(sha256(verifier)), granted.challenge))
            return tokenError(response, "invalid_grant");
        std::string refresh = randomToken(32);
        stand.refresh[refresh] = {provider, granted.account};
        return sendJson(response, 200,
                        {{"access_token", stand.issueAccess(granted.account)},
                         {"refresh_token", refresh},
                         {"token_type", "Bearer"},
                         {"expires_in", kAccessLifetime.count()}});
    }
    if (grant == "refresh_token") {
        const auto found = stand.refresh.find(param(form, "refresh_token"));
        if (found == stand.refresh.end() || found->second.provider != provider)
            return tokenError(response, "invalid_grant");
        if (!stand.roomForTokens())
            return sendJson(response, 429, {{"error", "temporarily_unavailable"}});
        return sendJson(response, 200,
                        {{"access_token", stand.issueAccess(found->second.account)},
                         {"token_type", "Bearer"},
                         {"expires_in", kAccessLifetime.count()}});
    }
    tokenError(response, "unsupported_grant_type");
}

Calendar *calendarOf(Account &account, const std::string &id)
{
    for (Calendar &calendar : account.calendars)
        if (calendar.id == id)
            return &calendar;
    return nullptr;
}

std::string newEtag()
{
    return "\"" + randomToken(12) + "\"";
}

// An event as the API takes it: texts where given, "start" and "end" texts, "allDay" a boolean;
// "recurrence" and "attendees" kept as sent.
bool validEvent(const json &event)
{
    if (!event.is_object() || !event.contains("start") || !event["start"].is_string() || !event.contains("end")
        || !event["end"].is_string())
        return false;
    for (const char *key : {"title", "description", "location"})
        if (event.contains(key) && !event[key].is_string() && !event[key].is_null())
            return false;
    return !event.contains("allDay") || event["allDay"].is_boolean();
}

json eventJson(const std::string &id, const RemoteCopy &copy)
{
    return {{"id", id}, {"etag", copy.etag}, {"event", copy.event}};
}

void calendars(const httplib::Request &request, httplib::Response &response)
{
    StandIn &stand = standIn();
    std::lock_guard lock(stand.mutex);
    Account *account = stand.bearer(request);
    if (!account)
        return sendJson(response, 401, {{"error", "invalid_token"}});
    json list = json::array();
    for (const Calendar &calendar : account->calendars)
        list.push_back({{"id", calendar.id}, {"name", calendar.name}, {"writable", calendar.writable}});
    sendJson(response, 200, {{"account", account->label}, {"calendars", list}});
}

// GET lists a calendar's events with their ETags; POST adds one.
void events(const httplib::Request &request, httplib::Response &response)
{
    StandIn &stand = standIn();
    std::lock_guard lock(stand.mutex);
    Account *account = stand.bearer(request);
    if (!account)
        return sendJson(response, 401, {{"error", "invalid_token"}});
    Calendar *calendar = calendarOf(*account, request.matches[1]);
    if (!calendar)
        return sendJson(response, 404, {{"error", "not_found"}});
    if (request.method == "GET") {
        json list = json::array();
        for (const auto &[id, copy] : calendar->events)
            list.push_back(eventJson(id, copy));
        return sendJson(response, 200, {{"events", list}});
    }
    if (!calendar->writable)
        return sendJson(response, 403, {{"error", "read_only"}});
    const auto body = jsonBody(request);
    if (!body || !validEvent(*body))
        return sendJson(response, 400, {{"error", "invalid_event"}});
    if (calendar->events.size() >= kMaxEventsPerCalendar)
        return sendJson(response, 507, {{"error", "calendar_full"}});
    const std::size_t bytes = body->dump().size();
    if (stand.storedBytes + bytes > kMaxStoredEventBytes)
        return sendJson(response, 429, {{"error", "storage_full"}});
    stand.storedBytes += bytes;
    const std::string id = "ev-" + randomToken(12);
    RemoteCopy &copy = calendar->events[id] = {newEtag(), *body};
    sendJson(response, 201, eventJson(id, copy));
}

// One event: GET, PUT and DELETE, the last two refused (412) when If-Match names another version.
void event(const httplib::Request &request, httplib::Response &response)
{
    StandIn &stand = standIn();
    std::lock_guard lock(stand.mutex);
    Account *account = stand.bearer(request);
    if (!account)
        return sendJson(response, 401, {{"error", "invalid_token"}});
    Calendar *calendar = calendarOf(*account, request.matches[1]);
    const auto found = calendar ? calendar->events.find(request.matches[2]) : decltype(calendar->events.end())();
    if (!calendar || found == calendar->events.end())
        return sendJson(response, 404, {{"error", "not_found"}});
    if (request.method == "GET")
        return sendJson(response, 200, eventJson(found->first, found->second));
    if (!calendar->writable)
        return sendJson(response, 403, {{"error", "read_only"}});
    const std::string condition = request.get_header_value("If-Match");
    if (!condition.empty() && condition != "*" && condition != found->second.etag)
        return sendJson(response, 412, {{"error", "precondition_failed"}});
    const std::size_t held = found->second.event.dump().size();
    if (request.method == "DELETE") {
        stand.storedBytes -= held;
        calendar->events.erase(found);
        response.status = 204;
        return;
    }
    const auto body = jsonBody(request);
    if (!body || !validEvent(*body))
        return sendJson(response, 400, {{"error", "invalid_event"}});
    const std::size_t bytes = body->dump().size();
    if (stand.storedBytes - held + bytes > kMaxStoredEventBytes)
        return sendJson(response, 429, {{"error", "storage_full"}});
    stand.storedBytes = stand.storedBytes - held + bytes;
    found->second = {newEtag(), *body};
    sendJson(response, 200, eventJson(found->first, found->second));
}

// Test routes: they name an account by its label.
void testRoute(const httplib::Request &request, httplib::Response &response)
{
    const std::string what = request.matches[1];
    const auto body = jsonBody(request);
    if (!body || !body->is_object() || !(*body)["account"].is_string())
        return sendJson(response, 400, {{"error", "account required"}});
    StandIn &stand = standIn();
    std::lock_guard lock(stand.mutex);
    const std::string label = (*body)["account"].get<std::string>();
    const auto account = stand.accounts.find(label);
    if (account == stand.accounts.end())
        return sendJson(response, 404, {{"error", "not_found"}});
    if (what == "session")
        return sendJson(response, 200, {{"access_token", stand.issueAccess(label)}, {"calendars", [&] {
                                                                                         json ids = json::array();
                                                                                         for (const Calendar &calendar :
                                                                                              account->second.calendars)
                                                                                             ids.push_back(calendar.id);
                                                                                         return ids;
                                                                                     }()}});
    // "expire": the access tokens end, a refresh gets new ones; "revoke": the refresh tokens too.
    if (what == "expire" || what == "revoke") {
        for (auto &[token, held] : stand.access)
            if (held.account == label)
                held.expires = Clock::now();
        if (what == "revoke")
            std::erase_if(stand.refresh, [&](const auto &item) { return item.second.account == label; });
        return sendJson(response, 200, json::object());
    }
    if (what == "read-only" && (*body)["calendar"].is_string()) {
        Calendar *calendar = calendarOf(account->second, (*body)["calendar"].get<std::string>());
        if (!calendar)
            return sendJson(response, 404, {{"error", "not_found"}});
        calendar->writable = false;
        return sendJson(response, 200, json::object());
    }
    sendJson(response, 400, {{"error", "unknown test route"}});
}

const RelayRouteRegistrar oauthStandInRoutes([](httplib::Server &server, ServerContext &context) {
    // Anyone who reaches the relay could otherwise make accounts and tokens without signing in.
    if (!context.options.calendarOAuthStandIn && !context.options.test)
        return;
    const std::string callback = context.baseUrl + kCallbackPath;
    server.Get(R"(/oauth/([a-z0-9]+)/authorize)",
               [callback](const httplib::Request &request, httplib::Response &response) {
                   authorizePage(callback, request, response);
               });
    server.Post(R"(/oauth/([a-z0-9]+)/consent)",
                withBody([callback](const httplib::Request &request,
                                    httplib::Response &response) { consent(callback, request, response); },
                         BodyKind::Bytes, 64 * 1024));
    server.Post(R"(/oauth/([a-z0-9]+)/token)", withBody(issueToken, BodyKind::Bytes, 64 * 1024));
    server.Get("/v1/calendars", calendars);
    server.Get(R"(/v1/calendars/([A-Za-z0-9_-]+)/events)", events);
    server.Post(R"(/v1/calendars/([A-Za-z0-9_-]+)/events)", withBody(events, BodyKind::Json, kMaxEventBytes));
    server.Get(R"(/v1/calendars/([A-Za-z0-9_-]+)/events/([A-Za-z0-9_-]+))", event);
    server.Put(R"(/v1/calendars/([A-Za-z0-9_-]+)/events/([A-Za-z0-9_-]+))",
               withBody(event, BodyKind::Json, kMaxEventBytes));
    // Every DELETE route takes its (empty) body through withBody, as the servers dispatch them.
    server.Delete(R"(/v1/calendars/([A-Za-z0-9_-]+)/events/([A-Za-z0-9_-]+))", withBody(event, BodyKind::Bytes, 1024));
    if (context.options.test)
        server.Post(R"(/oauth/test/(session|expire|revoke|read-only))", withBody(testRoute));
});

} // namespace

} // namespace morvane::backend
