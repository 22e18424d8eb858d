// A stand-in for the OAuth calendar providers (Google, Microsoft 365) on the relay origin, for a
// machine that cannot reach them: an authorization page with "Consenti" and "Nega", a token
// endpoint with PKCE (S256) and refresh, and a small calendar API over event maps, all in memory.
// Every code redeemed makes a new account with two writable calendars and a read-only one. It
// exists only on a backend started with --calendar-oauth-stand-in or --test, and returns only to
// this backend's own callback, for this backend's own client only. What it keeps is bounded and
// shared out per linking company (accounts, codes, events' bytes) and per account (access tokens),
// so that one company's consents, refreshes or events never refuse or evict another's. A consent
// names its company by its `state`, which only this backend issues: the state's hash is the
// company's waiting authorization request, found as the backend's callback finds it; a consent
// whose state names no such request is refused and takes no place. In test mode routes under
// /oauth/test/ hand out an account's access token, expire or revoke its tokens and make a calendar
// read-only.
#include "relay/relay_routes.h"

#include "core/body_route.h"
#include "core/crypto.h"
#include "core/http.h"
#include "core/pg.h"
#include "functions/calendar_remote.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::backend {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::minutes kCodeLifetime{5};
constexpr std::chrono::seconds kAccessLifetime{3600};
constexpr std::size_t kMaxEventsPerCalendar = 5000;
// One event as the API takes it, like a shared appointment's map (413 past it), and the JSON
// values it may hold (400 past them, counted before any tree is built).
constexpr std::size_t kMaxEventBytes = 64 * 1024;
constexpr std::size_t kMaxEventValues = 1024;
// An event keeps its recurrence rules and its invitees as texts, within these.
constexpr std::size_t kMaxRecurrenceBytes = 4096;
constexpr std::size_t kMaxAttendees = 100;
constexpr std::size_t kMaxAttendeeBytes = 320;
// Linking companies held at once: a new one past them is refused (429) until a company holds nothing.
constexpr std::size_t kMaxCompanies = 16;
// Each company's share: its accounts (past it, its own least recently used account gives way), its
// codes waiting to be redeemed (past it, its own oldest code gives way) and its events' bytes (429
// past it). Sixteen shares make the stand-in's 512 accounts, 256 codes and 32 MiB of events at most.
constexpr std::size_t kAccountsPerCompany = 32;
constexpr std::size_t kCodesPerCompany = 16;
constexpr std::size_t kEventBytesPerCompany = 2u * 1024 * 1024;
// The longest `state` the backend's callback reads.
constexpr std::size_t kMaxStateBytes = 200;
// Live access tokens of one account: a new one takes the place of the oldest.
constexpr std::size_t kAccessPerAccount = 8;
// What a stored event costs besides its texts (its map node, string headers, the shared text's
// block), counted with them.
constexpr std::size_t kEventOverhead = 256;
// A listing's page: at most this many events and bytes of events, and always one event.
constexpr std::size_t kPageEvents = 250;
constexpr std::size_t kPageBytes = 1024 * 1024;
constexpr const char *kCallbackPath = "/functions/v1/calendar-oauth-callback";

// An event as kept: its fields as compact JSON text, shared with the listings being written.
struct StoredEvent
{
    std::string etag;
    std::shared_ptr<const std::string> text;
};

std::size_t costOf(const std::string &id, const std::string &etag, const std::string &text)
{
    return id.size() + etag.size() + text.size() + kEventOverhead;
}

struct Calendar
{
    std::string id;
    std::string name;
    bool writable = true;
    std::map<std::string, StoredEvent> events;
};

struct Account
{
    std::string company;
    std::string provider;
    std::string label;
    std::vector<Calendar> calendars;
    std::deque<std::string> access; // its access tokens, oldest first
    std::vector<std::string> refresh;
    std::size_t eventBytes = 0;
    Clock::time_point used;
};

struct Grant
{
    std::string provider;
    std::string challenge;
    std::string redirectUri;
    std::string company;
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

struct CompanyShare
{
    std::size_t accounts = 0;
    std::size_t eventBytes = 0;
    std::deque<std::string> codes; // waiting to be redeemed, oldest first
};

class StandIn final
{
public:
    std::mutex mutex;
    std::map<std::string, CompanyShare> companies;
    std::map<std::string, Account> accounts; // by label
    std::map<std::string, Grant> codes;
    std::map<std::string, AccessToken> access;
    std::map<std::string, RefreshToken> refresh;
    int made = 0;

    // A consent's code, in its company's share; false when the stand-in holds all the companies it
    // keeps and this is none of them.
    bool issueCode(const std::string &code, Grant grant)
    {
        dropExpiredCodes();
        CompanyShare *share = shareOf(grant.company);
        if (!share)
            return false;
        while (share->codes.size() >= kCodesPerCompany) {
            codes.erase(share->codes.front());
            share->codes.pop_front();
        }
        share->codes.push_back(code);
        codes[code] = std::move(grant);
        return true;
    }

    // A code is good once, right or wrong.
    std::optional<Grant> takeCode(const std::string &code)
    {
        const auto found = codes.find(code);
        if (found == codes.end())
            return std::nullopt;
        Grant grant = std::move(found->second);
        codes.erase(found);
        if (const auto share = companies.find(grant.company); share != companies.end())
            std::erase(share->second.codes, code);
        return grant;
    }

    // A new account of the company; past the company's share its own least recently used account
    // goes first. Null when the company holds no share.
    Account *newAccount(const std::string &company, const std::string &provider)
    {
        CompanyShare *share = shareOf(company);
        if (!share)
            return nullptr;
        if (share->accounts >= kAccountsPerCompany) {
            const Account *oldest = nullptr;
            for (const auto &[label, account] : accounts)
                if (account.company == company && (!oldest || account.used < oldest->used))
                    oldest = &account;
            if (oldest)
                dropAccount(oldest->label);
        }
        const std::string label = "utente" + std::to_string(++made) + "." + randomToken(4) + "@" + provider + ".prova";
        Account account{company, provider, label, {}, {}, {}, 0, Clock::now()};
        account.calendars.push_back({"cal-" + randomToken(9), "Lavoro", true, {}});
        account.calendars.push_back({"cal-" + randomToken(9), "Appuntamenti", true, {}});
        account.calendars.push_back({"cal-" + randomToken(9), "Festività", false, {}});
        ++share->accounts;
        return &(accounts[label] = std::move(account));
    }

    std::string issueAccess(Account &account)
    {
        const auto now = Clock::now();
        // Ahead of the bound, those that ran out go (issued in order, they run out in order).
        while (!account.access.empty()) {
            const auto found = access.find(account.access.front());
            if (found != access.end() && found->second.expires > now && account.access.size() < kAccessPerAccount)
                break;
            if (found != access.end())
                access.erase(found);
            account.access.pop_front();
        }
        std::string token = randomToken(32);
        access[token] = {account.label, now + kAccessLifetime};
        account.access.push_back(token);
        account.used = now;
        return token;
    }

    std::string issueRefresh(Account &account)
    {
        std::string token = randomToken(32);
        refresh[token] = {account.provider, account.label};
        account.refresh.push_back(token);
        return token;
    }

    void revokeRefresh(Account &account)
    {
        for (const std::string &token : account.refresh)
            refresh.erase(token);
        account.refresh.clear();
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
        if (account == accounts.end())
            return nullptr;
        account->second.used = Clock::now();
        return &account->second;
    }

    // Whether the account's company may hold `bytes` more of events (fewer when negative).
    bool roomForEvents(const Account &account, std::size_t held, std::size_t bytes) const
    {
        const auto share = companies.find(account.company);
        return share != companies.end() && share->second.eventBytes - held + bytes <= kEventBytesPerCompany;
    }

    void countEvents(Account &account, std::size_t held, std::size_t bytes)
    {
        account.eventBytes = account.eventBytes - held + bytes;
        CompanyShare &share = companies[account.company];
        share.eventBytes = share.eventBytes - held + bytes;
    }

private:
    CompanyShare *shareOf(const std::string &company)
    {
        if (const auto found = companies.find(company); found != companies.end())
            return &found->second;
        std::erase_if(companies, [](const auto &item) { return item.second.accounts == 0 && item.second.codes.empty(); });
        if (companies.size() >= kMaxCompanies)
            return nullptr;
        return &companies[company];
    }

    // Codes run out in the order they were issued.
    void dropExpiredCodes()
    {
        const auto now = Clock::now();
        for (auto &[company, share] : companies) {
            while (!share.codes.empty()) {
                const auto found = codes.find(share.codes.front());
                if (found != codes.end() && found->second.expires > now)
                    break;
                if (found != codes.end())
                    codes.erase(found);
                share.codes.pop_front();
            }
        }
    }

    void dropAccount(const std::string &label)
    {
        const auto found = accounts.find(label);
        if (found == accounts.end())
            return;
        Account &account = found->second;
        for (const std::string &token : account.access)
            access.erase(token);
        revokeRefresh(account);
        CompanyShare &share = companies[account.company];
        share.eventBytes -= std::min(share.eventBytes, account.eventBytes);
        share.accounts -= std::min<std::size_t>(share.accounts, 1);
        accounts.erase(found);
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

// What an authorization request must carry: this backend's own client, a code flow with an S256
// challenge and a state, returning to this backend's own callback and nowhere else (the consent
// redirects there with the code). Any other client is refused here, never sent back with an error
// (RFC 6749 §4.1.2.1: the address of an unknown client is not to be trusted).
bool validAuthorization(const httplib::Params &params, const std::string &callback)
{
    const std::string challenge = param(params, "code_challenge");
    const std::string state = param(params, "state");
    return param(params, "response_type") == "code" && param(params, "client_id") == kCalendarOAuthClientId
           && !state.empty() && state.size() <= kMaxStateBytes && param(params, "code_challenge_method") == "S256"
           && challenge.size() == 43 && param(params, "redirect_uri") == callback;
}

// The company whose waiting authorization request issued `state`, found by the state's hash as the
// backend's callback finds it; none for a state this backend never issued, or one already used or
// run out.
std::optional<std::string> companyOfState(ServerContext &context, const std::string &provider, const std::string &state)
{
    PgLease lease = context.pool.acquire();
    const PgResult row = pgExec(lease.get(),
                                "select company_id::text from public.calendar_oauth_requests"
                                " where state_hash = $1 and provider = $2 and status = 'waiting' and expires_at > now()",
                                {sha256Hex(state), provider});
    return PQntuples(row.get()) == 1 ? pgValue(row, 0, 0) : std::nullopt;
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

// The user's answer: back to the client's address with a code, or with access_denied. The code
// goes into the share of the company whose request issued the state; the account is made when the
// code is redeemed, so a consent nobody redeems holds nothing but its code.
void consent(ServerContext &context, const std::string &callback, const httplib::Request &request,
             httplib::Response &response)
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
    std::optional<std::string> company;
    try {
        company = companyOfState(context, provider, param(form, "state"));
    } catch (const PgError &) {
        response.set_header("Retry-After", "5");
        return page(response, 503, "<p>Servizio occupato. Riprova tra qualche istante.</p>");
    }
    if (!company)
        return page(response, 400, "<p>Richiesta di autorizzazione non valida o scaduta.</p>");
    StandIn &stand = standIn();
    std::string code = randomToken(32);
    {
        std::lock_guard lock(stand.mutex);
        if (!stand.issueCode(code, {provider, param(form, "code_challenge"), redirect, *company,
                                    Clock::now() + kCodeLifetime})) {
            response.set_header("Retry-After", "3600");
            return page(response, 429, "<p>Troppe aziende collegate. Riprova più tardi.</p>");
        }
    }
    response.set_redirect(withQuery(redirect, "code=" + code + "&state=" + state), 303);
}

void tokenError(httplib::Response &response, const char *error)
{
    sendJson(response, 400, {{"error", error}});
}

// A code for tokens (once, with the verifier of its challenge and the same address), or a refresh
// token for a new access token; for this backend's own client only (any other: invalid_client,
// RFC 6749 §5.2).
void issueToken(const httplib::Request &request, httplib::Response &response)
{
    const std::string provider = request.matches[1];
    const httplib::Params form = formOf(request);
    const std::string grant = param(form, "grant_type");
    if (!knownProvider(provider))
        return tokenError(response, "invalid_request");
    if (param(form, "client_id") != kCalendarOAuthClientId)
        return sendJson(response, 401, {{"error", "invalid_client"}});
    StandIn &stand = standIn();
    std::lock_guard lock(stand.mutex);
    if (grant == "authorization_code") {
        const auto granted = stand.takeCode(param(form, "code"));
        if (!granted)
            return tokenError(response, "invalid_grant");
        const std::string verifier = param(form, "code_verifier");
        if (granted->provider != provider || granted->expires <= Clock::now()
            || granted->redirectUri != param(form, "redirect_uri") || verifier.size() < 43 || verifier.size() > 128
            || !constantTimeEquals(base64UrlEncode(sha256(verifier)), granted->challenge))
            return tokenError(response, "invalid_grant");
        Account *account = stand.newAccount(granted->company, provider);
        if (!account)
            return sendJson(response, 429, {{"error", "temporarily_unavailable"}});
        return sendJson(response, 200,
                        {{"access_token", stand.issueAccess(*account)},
                         {"refresh_token", stand.issueRefresh(*account)},
                         {"token_type", "Bearer"},
                         {"expires_in", kAccessLifetime.count()}});
    }
    if (grant == "refresh_token") {
        const auto found = stand.refresh.find(param(form, "refresh_token"));
        if (found == stand.refresh.end() || found->second.provider != provider)
            return tokenError(response, "invalid_grant");
        const auto account = stand.accounts.find(found->second.account);
        if (account == stand.accounts.end())
            return tokenError(response, "invalid_grant");
        return sendJson(response, 200,
                        {{"access_token", stand.issueAccess(account->second)},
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

// At most `most` JSON values in `text`, counted without building a tree: each value after the
// first follows a "[", a "," or a ":".
bool jsonValuesWithin(std::string_view text, std::size_t most)
{
    std::size_t values = 1;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if ((c == '[' || c == ',' || c == ':') && ++values > most) {
            return false;
        }
    }
    return true;
}

// Texts within `mostBytes` in all: one text, or a list of at most `mostTexts` texts.
bool textsWithin(const json &value, std::size_t mostTexts, std::size_t mostBytes, std::size_t eachBytes)
{
    if (value.is_string())
        return value.get_ref<const std::string &>().size() <= std::min(mostBytes, eachBytes);
    if (!value.is_array() || value.size() > mostTexts)
        return false;
    std::size_t bytes = 0;
    for (const json &item : value) {
        if (!item.is_string() || item.get_ref<const std::string &>().size() > eachBytes)
            return false;
        bytes += item.get_ref<const std::string &>().size();
    }
    return bytes <= mostBytes;
}

// What the API keeps of an event, as compact JSON: texts where given, "start" and "end" texts,
// "allDay" a boolean, "recurrence" its rules (a text or a list of texts) and "attendees" a list of
// addresses; other keys are not kept. Empty when the event is none.
std::optional<std::string> keptEvent(const std::string &body)
{
    if (!jsonValuesWithin(body, kMaxEventValues))
        return std::nullopt;
    const json event = json::parse(body, nullptr, false);
    if (!event.is_object())
        return std::nullopt;
    json kept = json::object();
    for (const char *key : {"title", "description", "location"}) {
        const auto found = event.find(key);
        if (found == event.end())
            continue;
        if (!found->is_string() && !found->is_null())
            return std::nullopt;
        kept[key] = *found;
    }
    for (const char *key : {"start", "end"}) {
        const auto found = event.find(key);
        if (found == event.end() || !found->is_string())
            return std::nullopt;
        kept[key] = *found;
    }
    if (const auto allDay = event.find("allDay"); allDay != event.end()) {
        if (!allDay->is_boolean())
            return std::nullopt;
        kept["allDay"] = *allDay;
    }
    if (const auto recurrence = event.find("recurrence"); recurrence != event.end() && !recurrence->is_null()) {
        if (!textsWithin(*recurrence, 64, kMaxRecurrenceBytes, kMaxRecurrenceBytes))
            return std::nullopt;
        kept["recurrence"] = *recurrence;
    }
    if (const auto attendees = event.find("attendees"); attendees != event.end() && !attendees->is_null()) {
        if (!attendees->is_array() || !textsWithin(*attendees, kMaxAttendees, kMaxAttendees * kMaxAttendeeBytes, kMaxAttendeeBytes))
            return std::nullopt;
        kept["attendees"] = *attendees;
    }
    return kept.dump(-1, ' ', false, json::error_handler_t::replace);
}

// One event of an answer, written from its stored text.
std::string eventText(const std::string &id, const StoredEvent &event)
{
    return "{\"id\":" + json(id).dump() + ",\"etag\":" + json(event.etag).dump() + ",\"event\":" + *event.text + "}";
}

void sendEvent(httplib::Response &response, int status, const std::string &id, const StoredEvent &event)
{
    response.status = status;
    response.set_content(eventText(id, event), "application/json");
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

// A listing's answer, written piece by piece straight from the stored texts it shares: the
// JSON around the texts, then a text, and so on. No copy of the page is made, so a listing costs
// its own small pieces only, however many run at once.
class ListingAnswer final
{
public:
    ListingAnswer(const std::vector<std::pair<std::string, StoredEvent>> &events, const std::string &next)
    {
        std::string around = "{\"events\":[";
        for (std::size_t i = 0; i < events.size(); ++i) {
            around += (i ? "},{\"id\":" : "{\"id\":") + json(events[i].first).dump() + ",\"etag\":"
                      + json(events[i].second.etag).dump() + ",\"event\":";
            m_around.push_back(std::move(around));
            m_texts.push_back(events[i].second.text);
            around = std::string();
        }
        around += events.empty() ? "]" : "}]";
        if (!next.empty())
            around += ",\"nextPageToken\":" + json(next).dump();
        around += '}';
        m_around.push_back(std::move(around));
        for (std::size_t piece = 0; piece < pieces(); ++piece)
            m_length += pieceAt(piece).size();
    }

    std::size_t length() const { return m_length; }

    // Writes from `offset` on, a piece at most.
    bool write(std::size_t offset, httplib::DataSink &sink)
    {
        if (offset != m_written) {
            // The library asks in order; any other offset is found from the start.
            m_piece = 0;
            m_written = 0;
            while (m_piece < pieces() && m_written + pieceAt(m_piece).size() <= offset)
                m_written += pieceAt(m_piece++).size();
            m_within = offset - m_written;
            m_written = offset;
        }
        while (m_piece < pieces() && m_within == pieceAt(m_piece).size()) {
            ++m_piece;
            m_within = 0;
        }
        if (m_piece == pieces())
            return false;
        const std::string_view piece = std::string_view(pieceAt(m_piece)).substr(m_within);
        m_within += piece.size();
        m_written += piece.size();
        return sink.write(piece.data(), piece.size());
    }

private:
    std::size_t pieces() const { return m_around.size() + m_texts.size(); }
    const std::string &pieceAt(std::size_t piece) const { return piece % 2 ? *m_texts[piece / 2] : m_around[piece / 2]; }

    std::vector<std::string> m_around;
    std::vector<std::shared_ptr<const std::string>> m_texts;
    std::size_t m_length = 0;
    std::size_t m_piece = 0;
    std::size_t m_within = 0;
    std::size_t m_written = 0;
};

// A page of a calendar's events with their ETags, from `pageToken` on; "nextPageToken" names the
// next page. The page's texts are taken under the lock and written after it, so a long listing
// holds up no other call.
void listEvents(const httplib::Request &request, httplib::Response &response)
{
    StandIn &stand = standIn();
    std::vector<std::pair<std::string, StoredEvent>> events;
    std::string next;
    {
        std::lock_guard lock(stand.mutex);
        Account *account = stand.bearer(request);
        if (!account)
            return sendJson(response, 401, {{"error", "invalid_token"}});
        Calendar *calendar = calendarOf(*account, request.matches[1]);
        if (!calendar)
            return sendJson(response, 404, {{"error", "not_found"}});
        std::size_t bytes = 0;
        for (auto it = calendar->events.lower_bound(request.get_param_value("pageToken")); it != calendar->events.end(); ++it) {
            if (events.size() == kPageEvents || (!events.empty() && bytes + it->second.text->size() > kPageBytes)) {
                next = it->first;
                break;
            }
            bytes += it->second.text->size();
            events.emplace_back(it->first, it->second);
        }
    }
    auto answer = std::make_shared<ListingAnswer>(events, next);
    response.status = 200;
    response.set_content_provider(answer->length(), "application/json",
                                  [answer](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                      return answer->write(offset, sink);
                                  });
}

// GET lists a calendar's events; POST adds one.
void events(const httplib::Request &request, httplib::Response &response)
{
    if (request.method == "GET")
        return listEvents(request, response);
    // Read before the lock: only the kept text is held after.
    const std::optional<std::string> kept = keptEvent(request.body);
    StandIn &stand = standIn();
    std::lock_guard lock(stand.mutex);
    Account *account = stand.bearer(request);
    if (!account)
        return sendJson(response, 401, {{"error", "invalid_token"}});
    Calendar *calendar = calendarOf(*account, request.matches[1]);
    if (!calendar)
        return sendJson(response, 404, {{"error", "not_found"}});
    if (!calendar->writable)
        return sendJson(response, 403, {{"error", "read_only"}});
    if (!kept)
        return sendJson(response, 400, {{"error", "invalid_event"}});
    if (calendar->events.size() >= kMaxEventsPerCalendar)
        return sendJson(response, 507, {{"error", "calendar_full"}});
    const std::string id = "ev-" + randomToken(12);
    StoredEvent event{newEtag(), std::make_shared<const std::string>(*kept)};
    const std::size_t bytes = costOf(id, event.etag, *event.text);
    if (!stand.roomForEvents(*account, 0, bytes))
        return sendJson(response, 429, {{"error", "storage_full"}});
    stand.countEvents(*account, 0, bytes);
    sendEvent(response, 201, id, calendar->events[id] = std::move(event));
}

// One event: GET, PUT and DELETE, the last two refused (412) when If-Match names another version.
void event(const httplib::Request &request, httplib::Response &response)
{
    const std::optional<std::string> kept = request.method == "PUT" ? keptEvent(request.body) : std::nullopt;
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
        return sendEvent(response, 200, found->first, found->second);
    if (!calendar->writable)
        return sendJson(response, 403, {{"error", "read_only"}});
    const std::string condition = request.get_header_value("If-Match");
    if (!condition.empty() && condition != "*" && condition != found->second.etag)
        return sendJson(response, 412, {{"error", "precondition_failed"}});
    const std::size_t held = costOf(found->first, found->second.etag, *found->second.text);
    if (request.method == "DELETE") {
        stand.countEvents(*account, held, 0);
        calendar->events.erase(found);
        response.status = 204;
        return;
    }
    if (!kept)
        return sendJson(response, 400, {{"error", "invalid_event"}});
    StoredEvent changed{newEtag(), std::make_shared<const std::string>(*kept)};
    const std::size_t bytes = costOf(found->first, changed.etag, *changed.text);
    if (!stand.roomForEvents(*account, held, bytes))
        return sendJson(response, 429, {{"error", "storage_full"}});
    stand.countEvents(*account, held, bytes);
    found->second = std::move(changed);
    sendEvent(response, 200, found->first, found->second);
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
    const auto found = stand.accounts.find(label);
    if (found == stand.accounts.end())
        return sendJson(response, 404, {{"error", "not_found"}});
    Account &account = found->second;
    if (what == "session") {
        json ids = json::array();
        for (const Calendar &calendar : account.calendars)
            ids.push_back(calendar.id);
        return sendJson(response, 200, {{"access_token", stand.issueAccess(account)}, {"calendars", ids}});
    }
    // "expire": the access tokens end, a refresh gets new ones; "revoke": the refresh tokens too.
    if (what == "expire" || what == "revoke") {
        for (const std::string &token : account.access)
            if (const auto held = stand.access.find(token); held != stand.access.end())
                held->second.expires = Clock::now();
        if (what == "revoke")
            stand.revokeRefresh(account);
        return sendJson(response, 200, json::object());
    }
    if (what == "read-only" && (*body)["calendar"].is_string()) {
        Calendar *calendar = calendarOf(account, (*body)["calendar"].get<std::string>());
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
                withBody([&context, callback](const httplib::Request &request, httplib::Response &response) {
                    consent(context, callback, request, response);
                },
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
