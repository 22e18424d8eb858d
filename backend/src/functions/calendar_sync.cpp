#include "functions/calendar_sync.h"
#include "core/crypto.h"
#include "functions/calendar_ical.h"
#include "functions/calendar_remote.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace morvane::backend {

namespace {

using Clock = std::chrono::steady_clock;

// A call runs its cycles for at most this long; what is left waits for the next one.
constexpr std::chrono::seconds kCallBudget{20};
// A cycle's hold on its connection; longer than any cycle, so a crashed one frees it in time.
constexpr int kLeaseSeconds = 120;
// calendar-multiget asks for this many resources at a time (an answer stays far below 10 MiB).
constexpr std::size_t kMultigetBatch = 1000;

const std::string kCalDav = "{urn:ietf:params:xml:ns:caldav}";

struct Link
{
    std::string entryId;
    std::string etag;
    long long sentRevision = 0;
};

struct Entry
{
    std::string id;
    long long revision = 0;
    nlohmann::json event;
};

// A cycle's outcome for one connection.
struct Cycle
{
    int skipped = 0;
    bool pending = false;
    std::string error; // empty: none
};

std::string xmlEscape(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string errorFor(int status)
{
    if (status == 401)
        return "reauthorize";
    if (status == 403)
        return "forbidden";
    if (status == 0)
        return "unreachable";
    return "http_" + std::to_string(status);
}

// One cycle of a CalDAV connection: the remote changes taken in, the local ones sent, the
// cases where both changed left as conflicts.
class DavCycle final
{
public:
    DavCycle(PGconn *db, std::string connectionId, std::string companyId, Clock::time_point deadline)
        : m_db(db)
        , m_connectionId(std::move(connectionId))
        , m_companyId(std::move(companyId))
        , m_deadline(deadline)
    {}

    Cycle run(const std::string &calendarUrl)
    {
        const auto sealed =
            pgExec(m_db, "select sealed from public.calendar_connection_secrets where connection_id = $1::uuid",
                   {m_connectionId});
        const auto opened = openCalendarSecret(pgValue(sealed, 0, 0).value_or(""), m_connectionId);
        const nlohmann::json secret = opened ? nlohmann::json::parse(*opened, nullptr, false) : nlohmann::json();
        const auto address = parseHttpsAddress(calendarUrl);
        if (!secret.is_object() || !address)
            return {0, false, "configuration"};
        const CalendarSettings settings = calendarSettings();
        const auto pinned = resolveCalendarHost(*address, settings.allowHosts);
        if (!pinned)
            return {0, false, "unreachable"};
        m_connection.emplace(*address, *pinned, settings.caFile);
        m_connection->setBasicAuth(secret.value("username", ""), secret.value("password", ""));
        m_calendarPath = address->path;

        // The calendar's resources and their versions.
        const std::string query =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:calendar-query xmlns:d=\"DAV:\" "
            "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/></d:prop><c:filter>"
            "<c:comp-filter name=\"VCALENDAR\"><c:comp-filter name=\"VEVENT\"/></c:comp-filter></c:filter>"
            "</c:calendar-query>";
        const DavReply listed = m_connection->send("REPORT", m_calendarPath, query, {{"Depth", "1"}});
        if (listed.status != 207)
            return {0, false, errorFor(listed.status)};
        const auto responses = parseMultistatus(listed.body);
        if (!responses)
            return {0, false, "invalid_answer"};
        std::map<std::string, std::string> remote; // path → ETag
        for (const DavResponse &response : *responses) {
            const auto path = davPathOf(*address, response.href);
            const auto etag = response.properties.find("{DAV:}getetag");
            if (path && etag != response.properties.end() && *path != m_calendarPath)
                remote[*path] = etag->second.text;
        }
        loadLocal();

        Cycle cycle;
        // Remote side: new and changed resources read in batches, removed ones marked deleted.
        std::vector<std::string> wanted;
        for (const auto &[path, etag] : remote) {
            const auto link = m_linksByPath.find(path);
            if (link == m_linksByPath.end() || link->second.etag != etag)
                wanted.push_back(path);
        }
        for (std::size_t first = 0; first < wanted.size(); first += kMultigetBatch) {
            if (Clock::now() > m_deadline)
                return {cycle.skipped, true, {}};
            const std::vector<std::string> batch(
                wanted.begin() + long(first), wanted.begin() + long(std::min(wanted.size(), first + kMultigetBatch)));
            const auto fetched = multiget(batch);
            if (!fetched)
                return {cycle.skipped, false, m_lastError};
            nlohmann::json imports = nlohmann::json::array();
            for (const auto &[path, resource] : *fetched)
                takeRemote(path, resource.first, resource.second, cycle, imports);
            storeImports(imports);
        }
        for (auto it = m_linksByPath.begin(); it != m_linksByPath.end();) {
            if (remote.count(it->first)) {
                ++it;
                continue;
            }
            removedRemotely(it->first, it->second);
            it = m_linksByPath.erase(it);
        }
        // Local side: what changed here since it was last sent.
        loadLocal();
        for (const auto &[id, entry] : m_entries) {
            if (Clock::now() > m_deadline)
                return {cycle.skipped, true, {}};
            if (m_conflicted.count(id))
                continue;
            const auto link = m_linksByEntry.find(id);
            const bool deleted = entry.event.value("deleted", false) == true;
            if (link == m_linksByEntry.end()) {
                if (!deleted && !sendNew(entry))
                    return {cycle.skipped, false, m_lastError};
                continue;
            }
            const Link &known = m_linksByPath.at(link->second);
            if (known.sentRevision == entry.revision)
                continue;
            if (!sendChange(link->second, known, entry, deleted))
                return {cycle.skipped, false, m_lastError};
        }
        return cycle;
    }

private:
    void loadLocal()
    {
        m_linksByPath.clear();
        m_linksByEntry.clear();
        m_entries.clear();
        m_conflicted.clear();
        const PgResult links =
            pgExec(m_db,
                   "select remote_id, entry_id::text, coalesce(etag, ''), coalesce(sent_revision, 0)::text"
                   " from public.calendar_entry_links where connection_id = $1::uuid",
                   {m_connectionId});
        for (int row = 0; row < PQntuples(links.get()); ++row) {
            Link link{pgValue(links, row, 1).value_or(""), pgValue(links, row, 2).value_or(""),
                      std::stoll(pgValue(links, row, 3).value_or("0"))};
            m_linksByEntry[link.entryId] = pgValue(links, row, 0).value_or("");
            m_linksByPath[pgValue(links, row, 0).value_or("")] = link;
        }
        const PgResult entries = pgExec(m_db,
                                        "select id::text, revision::text, event::text from public.calendar_entries"
                                        " where company_id = $1::uuid and source = 'appointment'",
                                        {m_companyId});
        for (int row = 0; row < PQntuples(entries.get()); ++row) {
            Entry entry{pgValue(entries, row, 0).value_or(""), std::stoll(pgValue(entries, row, 1).value_or("0")),
                        nlohmann::json::parse(pgValue(entries, row, 2).value_or("{}"), nullptr, false)};
            m_entries[entry.id] = entry;
        }
        const PgResult conflicts = pgExec(m_db,
                                          "select entry_id::text from public.calendar_conflicts"
                                          " where connection_id = $1::uuid",
                                          {m_connectionId});
        for (int row = 0; row < PQntuples(conflicts.get()); ++row)
            m_conflicted.insert(pgValue(conflicts, row, 0).value_or(""));
    }

    // path → (ETag, calendar data)
    std::optional<std::map<std::string, std::pair<std::string, std::string>>>
    multiget(const std::vector<std::string> &paths)
    {
        std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:calendar-multiget xmlns:d=\"DAV:\" "
                           "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/><c:calendar-data/></d:prop>";
        for (const std::string &path : paths)
            body += "<d:href>" + xmlEscape(path) + "</d:href>";
        body += "</c:calendar-multiget>";
        const DavReply reply = m_connection->send("REPORT", m_calendarPath, body, {{"Depth", "1"}});
        if (reply.status != 207) {
            m_lastError = errorFor(reply.status);
            return std::nullopt;
        }
        const auto responses = parseMultistatus(reply.body);
        if (!responses) {
            m_lastError = "invalid_answer";
            return std::nullopt;
        }
        std::map<std::string, std::pair<std::string, std::string>> out;
        for (const DavResponse &response : *responses) {
            const auto path = davPathOf(m_connection->origin(), response.href);
            const auto etag = response.properties.find("{DAV:}getetag");
            const auto data = response.properties.find(kCalDav + "calendar-data");
            if (path && etag != response.properties.end() && data != response.properties.end())
                out[*path] = {etag->second.text, data->second.text};
        }
        return out;
    }

    void addConflict(const std::string &entryId, const nlohmann::json &remoteEvent, const char *reason)
    {
        pgExec(m_db,
               "insert into public.calendar_conflicts (entry_id, connection_id, remote_event, reason)"
               " values ($1::uuid, $2::uuid, $3::jsonb, $4)",
               {entryId, m_connectionId, remoteEvent.is_null() ? Param() : Param(remoteEvent.dump()),
                reason ? Param(reason) : Param()});
        m_conflicted.insert(entryId);
    }

    // The events new there, stored with their links in one statement: a first cycle imports many.
    void storeImports(const nlohmann::json &imports)
    {
        if (imports.empty())
            return;
        pgExec(m_db,
               "with input as (select gen_random_uuid() as id, e -> 'event' as event, e ->> 'path' as path,"
               " e ->> 'etag' as etag from jsonb_array_elements($3::jsonb) as e),"
               " made as (insert into public.calendar_entries (id, company_id, source, event)"
               " select id, $1::uuid, 'appointment', event from input returning id, revision)"
               " insert into public.calendar_entry_links (connection_id, entry_id, remote_id, etag, sent_revision)"
               " select $2::uuid, made.id, input.path, input.etag, made.revision from made join input using (id)",
               {m_companyId, m_connectionId, imports.dump()});
    }

    void takeRemote(const std::string &path, const std::string &etag, const std::string &data, Cycle &cycle,
                    nlohmann::json &imports)
    {
        const auto read = readICalendar(data);
        const auto link = m_linksByPath.find(path);
        if (link == m_linksByPath.end()) {
            // New there: recurring events, meetings and what cannot be read stay in their calendar.
            if (!read || read->recurring || read->withAttendees) {
                ++cycle.skipped;
                return;
            }
            imports.push_back({{"path", path}, {"etag", etag}, {"event", read->event}});
            return;
        }
        const Link known = link->second;
        if (m_conflicted.count(known.entryId))
            return;
        const auto entry = m_entries.find(known.entryId);
        if (entry == m_entries.end())
            return;
        const bool changedHere = entry->second.revision != known.sentRevision;
        // The copy there is now seen: a conflict keeps it, so the next cycle does not find it again.
        pgExec(
            m_db,
            "update public.calendar_entry_links set etag = $3 where connection_id = $1::uuid and entry_id = $2::uuid",
            {m_connectionId, known.entryId, etag});
        m_linksByPath[path].etag = etag;
        if (!read) {
            addConflict(known.entryId, nullptr, "unsupported_event");
            return;
        }
        if (read->recurring || read->withAttendees) {
            addConflict(known.entryId, read->event,
                        read->recurring ? "recurrence_requires_review" : "unsupported_event");
            return;
        }
        if (changedHere) {
            addConflict(known.entryId, read->event, nullptr);
            return;
        }
        // Taken in, and counted as sent: it is not sent back.
        const PgResult updated = pgExec(m_db,
                                        "update public.calendar_entries set event = $2::jsonb, revision = revision + 1,"
                                        " updated_at = now() where id = $1::uuid returning revision::text",
                                        {known.entryId, read->event.dump()});
        pgExec(m_db,
               "update public.calendar_entry_links set sent_revision = $3::bigint where connection_id = $1::uuid"
               " and entry_id = $2::uuid",
               {m_connectionId, known.entryId, pgValue(updated, 0, 0)});
    }

    void removedRemotely(const std::string &path, const Link &known)
    {
        (void)path;
        const auto entry = m_entries.find(known.entryId);
        pgExec(m_db, "delete from public.calendar_entry_links where connection_id = $1::uuid and entry_id = $2::uuid",
               {m_connectionId, known.entryId});
        if (entry == m_entries.end() || entry->second.event.value("deleted", false) == true
            || m_conflicted.count(known.entryId))
            return;
        if (entry->second.revision != known.sentRevision) {
            addConflict(known.entryId, nlohmann::json{{"deleted", true}}, nullptr);
            return;
        }
        pgExec(m_db,
               "update public.calendar_entries set event = jsonb_set(event, '{deleted}', 'true'),"
               " revision = revision + 1, updated_at = now() where id = $1::uuid",
               {known.entryId});
    }

    bool failed(int status)
    {
        m_lastError = errorFor(status);
        return false;
    }

    // The ETag a write answered, else the one the server reports now.
    std::string etagAfterWrite(const DavReply &reply, const std::string &path)
    {
        const auto header = reply.headers.find("etag");
        if (header != reply.headers.end())
            return header->second;
        const DavReply asked = m_connection->send(
            "PROPFIND", path,
            "<?xml version=\"1.0\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/></d:prop></d:propfind>",
            {{"Depth", "0"}});
        const auto parsed = asked.status == 207 ? parseMultistatus(asked.body) : std::nullopt;
        if (parsed && !parsed->empty()) {
            const auto etag = parsed->front().properties.find("{DAV:}getetag");
            if (etag != parsed->front().properties.end())
                return etag->second.text;
        }
        return {};
    }

    bool sendNew(const Entry &entry)
    {
        const std::string path = m_calendarPath + (m_calendarPath.back() == '/' ? "" : "/") + entry.id + ".ics";
        const DavReply reply =
            m_connection->send("PUT", path, writeICalendar(entry.event, entry.id),
                               {{"If-None-Match", "*"}, {"Content-Type", "text/calendar; charset=utf-8"}});
        if (reply.status != 201 && reply.status != 204 && reply.status != 200)
            return failed(reply.status);
        pgExec(m_db,
               "insert into public.calendar_entry_links (connection_id, entry_id, remote_id, etag, sent_revision)"
               " values ($1::uuid, $2::uuid, $3, $4, $5::bigint)",
               {m_connectionId, entry.id, path, etagAfterWrite(reply, path), std::to_string(entry.revision)});
        return true;
    }

    bool sendChange(const std::string &path, const Link &known, const Entry &entry, bool deleted)
    {
        const std::map<std::string, std::string> condition{{"If-Match", known.etag},
                                                           {"Content-Type", "text/calendar; charset=utf-8"}};
        const DavReply reply = deleted
                                   ? m_connection->send("DELETE", path, {}, {{"If-Match", known.etag}})
                                   : m_connection->send("PUT", path, writeICalendar(entry.event, entry.id), condition);
        if (reply.status == 412) {
            // Changed there since it was last read: both versions wait for a choice.
            const auto fetched = multiget({path});
            const auto found = fetched ? fetched->find(path) : decltype(fetched->begin())();
            std::optional<RemoteEvent> read;
            if (fetched && found != fetched->end()) {
                read = readICalendar(found->second.second);
                pgExec(m_db,
                       "update public.calendar_entry_links set etag = $3 where connection_id = $1::uuid"
                       " and entry_id = $2::uuid",
                       {m_connectionId, entry.id, found->second.first});
            }
            addConflict(entry.id, read ? read->event : nlohmann::json(),
                        read && read->recurring ? "recurrence_requires_review" : nullptr);
            return true;
        }
        if (deleted && reply.status == 404) {
            pgExec(m_db,
                   "delete from public.calendar_entry_links where connection_id = $1::uuid and entry_id = $2::uuid",
                   {m_connectionId, entry.id});
            return true;
        }
        if (reply.status < 200 || reply.status >= 300)
            return failed(reply.status);
        if (deleted) {
            pgExec(m_db,
                   "delete from public.calendar_entry_links where connection_id = $1::uuid and entry_id = $2::uuid",
                   {m_connectionId, entry.id});
            return true;
        }
        pgExec(m_db,
               "update public.calendar_entry_links set etag = $3, sent_revision = $4::bigint"
               " where connection_id = $1::uuid and entry_id = $2::uuid",
               {m_connectionId, entry.id, etagAfterWrite(reply, path), std::to_string(entry.revision)});
        return true;
    }

    PGconn *m_db;
    std::string m_connectionId;
    std::string m_companyId;
    Clock::time_point m_deadline;
    std::optional<DavConnection> m_connection;
    std::string m_calendarPath;
    std::string m_lastError;
    std::map<std::string, Link> m_linksByPath;
    std::map<std::string, std::string> m_linksByEntry; // entry id → path
    std::map<std::string, Entry> m_entries;
    std::set<std::string> m_conflicted;
};

struct CompanyOutcome
{
    bool pending = false;
    long long skipped = 0;
};

// One cycle of each of the company's linked calendars whose synchronisation is on, each under its
// lease, until `deadline`.
CompanyOutcome syncCompany(PGconn *db, const std::string &companyId, Clock::time_point deadline)
{
    const PgResult connections = pgExec(db,
                                        "select id::text, provider, calendar_ref from public.calendar_connections"
                                        " where company_id = $1::uuid and sync_enabled order by created_at, id",
                                        {companyId});
    CompanyOutcome outcome;
    for (int row = 0; row < PQntuples(connections.get()); ++row) {
        const std::string id = pgValue(connections, row, 0).value_or("");
        const std::string provider = pgValue(connections, row, 1).value_or("");
        if (Clock::now() > deadline) {
            outcome.pending = true;
            break;
        }
        const PgResult leased =
            pgExec(db,
                   "update public.calendar_connections set sync_lease_until = now() + make_interval("
                   "secs => $2::int) where id = $1::uuid and sync_enabled and (sync_lease_until is"
                   " null or sync_lease_until < now()) returning id",
                   {id, std::to_string(kLeaseSeconds)});
        if (PQntuples(leased.get()) == 0) {
            outcome.pending = true;
            continue;
        }
        Cycle cycle;
        if (provider == "nextcloud" || provider == "icloud") {
            try {
                cycle = DavCycle(db, id, companyId, deadline).run(pgValue(connections, row, 2).value_or(""));
            } catch (const PgError &) {
                cycle.error = "database";
            }
        } else {
            // OAuth calendars need the provider's settings, which this backend has none of yet.
            cycle.error = "configuration";
        }
        outcome.skipped += cycle.skipped;
        outcome.pending = outcome.pending || cycle.pending;
        pgExec(db,
               "update public.calendar_connections set sync_lease_until = null, last_error = $2::text,"
               " last_synced_at = case when $2::text is null then now() else last_synced_at end where id = $1::uuid",
               {id, cycle.pending         ? Param("pending")
                    : cycle.error.empty() ? Param()
                                          : Param(cycle.error)});
    }
    return outcome;
}

// An immediate synchronisation of the company's shared appointments with its linked calendars
// whose synchronisation is on, asked by an owner or administrator. One cycle per connection at a
// time: a connection another cycle holds, or a call past its time, answers "pending"; the periodic
// cycle goes on with it.
FunctionResponse calendarSync(const FunctionContext &context, const FunctionRequest &request)
{
    if (!context.caller.userId)
        return teamFunctionError(401, "Utente non autenticato.");
    const nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object())
        return teamFunctionError(400, "Richiesta non valida.");
    const auto companyId = teamTextField(body, "companyId");
    if (!companyId)
        return teamFunctionError(400, "Richiesta non valida.");

    PGconn *db = context.service;
    try {
        pgCommand(db, "BEGIN");
        // The caller's claims are set on this connection: the role check sees the caller's device too.
        const PgResult allowed =
            pgExec(db, "select public.has_company_role($1::uuid, array['owner', 'admin'])::text", {*companyId});
        pgCommand(db, "ROLLBACK");
        if (pgValue(allowed, 0, 0).value_or("false") != "true")
            return teamFunctionError(403, "Accesso negato.");
        const CompanyOutcome outcome = syncCompany(db, *companyId, Clock::now() + kCallBudget);
        const PgResult open = pgExec(
            db, "select count(*)::text from public.calendar_conflicts where company_id = $1::uuid", {*companyId});
        const long long conflicts = std::stoll(pgValue(open, 0, 0).value_or("0"));
        return {200,
                nlohmann::json{{"pending", outcome.pending}, {"conflicts", conflicts}, {"skipped", outcome.skipped}}
                    .dump()};
    } catch (const PgError &error) {
        PQclear(PQexec(db, "ROLLBACK"));
        return teamFunctionError(teamFunctionStatus(error), error.what());
    }
}

const FunctionRegistrar registrar("calendar-sync", calendarSync);

} // namespace

void startPeriodicCalendarSync(PgPool &pool, int intervalSeconds)
{
    if (intervalSeconds <= 0)
        return;
    std::thread([&pool, intervalSeconds] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(intervalSeconds));
            try {
                PgLease lease = pool.acquire();
                const PgResult companies = pgExec(lease.get(), "select distinct company_id::text from"
                                                               " public.calendar_connections where sync_enabled");
                for (int row = 0; row < PQntuples(companies.get()); ++row)
                    syncCompany(lease.get(), pgValue(companies, row, 0).value_or(""), Clock::now() + kCallBudget);
            } catch (const std::exception &error) {
                std::cerr << "calendar synchronisation: " << error.what() << '\n';
            }
        }
    }).detach();
}

} // namespace morvane::backend
