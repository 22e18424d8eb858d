#include "functions/calendar_remote.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace morvane::backend {

namespace {

constexpr const char *kCalDav = "{urn:ietf:params:xml:ns:caldav}";

struct FoundCalendar
{
    std::string url; // origin and path: the identifier the dialog sends back
    std::string name;
};

// The outcome of a discovery: calendars, or the code of the step that failed.
struct Discovery
{
    std::vector<FoundCalendar> calendars;
    std::string error; // empty on success
};

const DavProperty *property(const DavResponse &response, const std::string &name)
{
    const auto found = response.properties.find(name);
    return found == response.properties.end() ? nullptr : &found->second;
}

// One PROPFIND; nullopt with `error` set when the server refused or answered no multistatus.
std::optional<std::vector<DavResponse>> propfind(DavConnection &connection, const std::string &path, int depth,
                                                 const std::string &props, std::string &error)
{
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" "
                             "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop>"
                             + props + "</d:prop></d:propfind>";
    const DavReply reply =
        connection.send("PROPFIND", path, body, {{"Depth", std::to_string(depth)}, {"Accept", "application/xml"}});
    if (reply.status == 0) {
        error = "unreachable";
        return std::nullopt;
    }
    if (reply.status == 401) {
        error = "credentials";
        return std::nullopt;
    }
    if (reply.status != 207) {
        error = "not_caldav";
        return std::nullopt;
    }
    auto parsed = parseMultistatus(reply.body);
    if (!parsed)
        error = "not_caldav";
    return parsed;
}

// The first href the property named at `path` holds, as a path of this origin.
std::optional<std::string> hrefProperty(DavConnection &connection, const std::string &path, const std::string &name,
                                        const std::string &request, std::string &error)
{
    const auto responses = propfind(connection, path, 0, request, error);
    if (!responses)
        return std::nullopt;
    for (const DavResponse &response : *responses)
        if (const DavProperty *found = property(response, name); found && !found->hrefs.empty())
            if (auto resolved = davPathOf(connection.origin(), found->hrefs.front()))
                return resolved;
    error = "not_caldav";
    return std::nullopt;
}

// current-user-principal → calendar-home-set → the calendars there that take events and that the
// account may write.
Discovery discover(const HttpsAddress &address, const std::string &username, const std::string &password)
{
    const CalendarSettings settings = calendarSettings();
    ResolveFailure failure = ResolveFailure::None;
    const auto pinned = resolveCalendarHost(address, settings.allowHosts, &failure);
    if (!pinned)
        return {{}, failure == ResolveFailure::Refused ? "address_refused" : "unreachable"};
    DavConnection connection(address, *pinned, settings.caFile);
    connection.setBasicAuth(username, password);
    connection.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(kDiscoverySeconds));

    Discovery discovery;
    const std::string principalProp = "<d:current-user-principal/>";
    auto principal =
        hrefProperty(connection, address.path, "{DAV:}current-user-principal", principalProp, discovery.error);
    if (!principal && discovery.error != "credentials" && discovery.error != "unreachable") {
        discovery.error.clear();
        principal = hrefProperty(connection, "/.well-known/caldav", "{DAV:}current-user-principal", principalProp,
                                 discovery.error);
    }
    if (!principal)
        return discovery;
    const auto home = hrefProperty(connection, *principal, std::string(kCalDav) + "calendar-home-set",
                                   "<c:calendar-home-set/>", discovery.error);
    if (!home)
        return discovery;
    const auto listed = propfind(connection, *home, 1,
                                 "<d:resourcetype/><d:displayname/><c:supported-calendar-component-set/>"
                                 "<d:current-user-privilege-set/>",
                                 discovery.error);
    if (!listed)
        return discovery;
    for (const DavResponse &response : *listed) {
        const DavProperty *type = property(response, "{DAV:}resourcetype");
        if (!type || !type->elements.count(std::string(kCalDav) + "calendar"))
            continue;
        // A calendar that names no component set takes every kind (RFC 4791).
        const DavProperty *comps = property(response, std::string(kCalDav) + "supported-calendar-component-set");
        if (comps && std::find(comps->comps.begin(), comps->comps.end(), "VEVENT") == comps->comps.end())
            continue;
        const DavProperty *privileges = property(response, "{DAV:}current-user-privilege-set");
        if (!privileges
            || !(privileges->elements.count("{DAV:}write") || privileges->elements.count("{DAV:}write-content")
                 || privileges->elements.count("{DAV:}all")))
            continue;
        const auto path = davPathOf(address, response.href);
        if (!path)
            continue;
        const DavProperty *name = property(response, "{DAV:}displayname");
        std::string shown = name ? trimmed(name->text) : std::string();
        if (shown.empty()) {
            std::string segment = *path;
            while (!segment.empty() && segment.back() == '/')
                segment.pop_back();
            shown = segment.substr(segment.find_last_of('/') + 1);
        }
        discovery.calendars.push_back({address.origin() + *path, shown.substr(0, 300)});
    }
    return discovery;
}

// Verifies a CalDAV account ("discover": its writable event calendars) or links one of its
// calendars ("connect"), for an owner or administrator holding "calendar.manage". The address is
// outside input: https only, checked and pinned before any connection.
FunctionResponse calendarConnect(const FunctionContext &context, const FunctionRequest &request)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "invalid_request");
    const auto action = teamTextField(body, "action");
    const auto companyId = teamTextField(body, "companyId");
    const auto provider = teamTextField(body, "provider");
    const auto username = teamTextField(body, "username");
    const auto password = teamTextField(body, "password");
    if (!action || (*action != "discover" && *action != "connect") || !companyId || !provider
        || (*provider != "nextcloud" && *provider != "icloud") || !username || trimmed(*username).empty()
        || username->size() > 320 || !password || password->empty() || password->size() > 1024)
        return teamFunctionError(400, "invalid_request");

    try {
        if (!callerManagesCalendars(context.service(), *companyId))
            return teamFunctionError(403, "forbidden");
    } catch (const PgError &error) {
        context.releaseService();
        return teamFunctionError(teamFunctionStatus(error), "forbidden");
    }

    const std::string server =
        *provider == "icloud" ? calendarSettings().icloudUrl : trimmed(teamTextField(body, "server").value_or(""));
    const auto address = parseHttpsAddress(server);
    if (!address)
        return teamFunctionError(422, "invalid_address");
    const std::string user = trimmed(*username);
    // The discovery waits on the server (three rounds, within kDiscoverySeconds): within the
    // company's and the server's places for remote work, and without a database connection, also
    // while it waits for a place.
    context.releaseService();
    SlowWorkGate::Refused refused;
    auto place = context.server.remoteCalls.enter(*companyId, refused);
    if (!place)
        return slowWorkRefusal(refused, "busy");
    const Discovery discovery = discover(*address, user, *password);
    place.reset();
    if (!discovery.error.empty())
        return teamFunctionError(discovery.error == "address_refused" ? 422 : 502, discovery.error);
    if (*action == "discover") {
        nlohmann::json calendars = nlohmann::json::array();
        for (const FoundCalendar &calendar : discovery.calendars)
            calendars.push_back({{"id", calendar.url}, {"name", calendar.name}});
        return {200, nlohmann::json{{"calendars", calendars}}.dump()};
    }

    const auto chosen = teamTextField(body, "calendarId");
    const auto found =
        std::find_if(discovery.calendars.begin(), discovery.calendars.end(),
                     [&chosen](const FoundCalendar &calendar) { return chosen && calendar.url == *chosen; });
    if (found == discovery.calendars.end())
        return teamFunctionError(422, "calendar_not_found");
    try {
        // A new connection, with the caller's claims and session checked again: the rights are
        // asked again inside the write's transaction.
        PGconn *db = context.service();
        pgCommand(db, "BEGIN");
        const PgResult allowed = pgExec(db, "select public.calendar_manager($1::uuid)::text", {*companyId});
        if (pgValue(allowed, 0, 0).value_or("false") != "true") {
            pgCommand(db, "ROLLBACK");
            return teamFunctionError(403, "forbidden");
        }
        const PgResult inserted =
            pgExec(db,
                   "insert into public.calendar_connections (company_id, provider, calendar_name, account_label,"
                   " calendar_ref, created_by) values ($1::uuid, $2, $3, $4, $5, $6::uuid) returning id::text",
                   {*companyId, *provider, found->name, user, found->url, *context.caller.userId});
        const std::string id = pgValue(inserted, 0, 0).value_or("");
        const std::string secret = nlohmann::json{{"username", user}, {"password", *password}}.dump();
        pgExec(db, "insert into public.calendar_connection_secrets (connection_id, sealed) values ($1::uuid, $2)",
               {id, sealCalendarSecret(secret, id)});
        pgCommand(db, "COMMIT");
        return {200, nlohmann::json{{"id", id}}.dump()};
    } catch (const PgError &error) {
        context.releaseService();
        return teamFunctionError(teamFunctionStatus(error), "not_saved");
    }
}

const FunctionRegistrar calendarConnectRegistrar("calendar-connect", calendarConnect);

} // namespace

} // namespace morvane::backend
