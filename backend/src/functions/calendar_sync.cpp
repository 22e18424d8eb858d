#include "functions/calendar_sync.h"
#include "core/crypto.h"
#include "core/http.h"
#include "functions/calendar_ical.h"
#include "functions/calendar_remote.h"
#include "functions/function_registry.h"
#include "functions/team_function_support.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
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
constexpr int kCycleLeaseSeconds = 120;
// calendar-multiget asks for this many resources at a time (an answer stays far below 10 MiB).
constexpr std::size_t kMultigetBatch = 1000;

const std::string kCalDavNamespace = "{urn:ietf:params:xml:ns:caldav}";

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

// What one remote event is: its version and, when it could be read, the event.
struct Fetched
{
    std::string etag;
    std::optional<RemoteEvent> read;
};

// The answer to a write: its status, and on success the event's identifier there and new ETag.
struct Written
{
    int status = 0;
    std::string id;
    std::string etag;
};

bool succeeded(int status)
{
    return status >= 200 && status < 300;
}

// One linked calendar as a cycle sees it, whatever protocol reaches it. A refused authorization
// answers 401 (the cycle's "reauthorize").
class RemoteCalendar
{
public:
    virtual ~RemoteCalendar() = default;
    // Every event's identifier there and its ETag; nullopt with `error` set on failure.
    // `withData`: every event will be wanted (a first cycle), read them in the same request.
    virtual std::optional<std::map<std::string, std::string>> list(bool withData) = 0;
    // The events named; nullopt with `error` set on failure. `fresh`: read again now, not as listed.
    virtual std::optional<std::map<std::string, Fetched>> fetch(const std::vector<std::string> &ids,
                                                                bool fresh = false) = 0;
    virtual Written create(const Entry &entry) = 0;
    virtual Written update(const std::string &id, const std::string &etag, const Entry &entry) = 0;
    virtual int remove(const std::string &id, const std::string &etag) = 0;
    std::string error;
};

// One cycle of a connection: the remote changes taken in, the local ones sent, the cases where
// both changed left as conflicts.
class SyncCycle final
{
public:
    SyncCycle(PGconn *db, std::string connectionId, std::string companyId, Clock::time_point deadline,
              RemoteCalendar &remote)
        : m_db(db)
        , m_connectionId(std::move(connectionId))
        , m_companyId(std::move(companyId))
        , m_deadline(deadline)
        , m_remote(remote)
    {}

    Cycle run()
    {
        loadLocal();
        const auto remote = m_remote.list(m_linksByRemote.empty()); // identifier → ETag
        if (!remote)
            return {0, false, m_remote.error};

        Cycle cycle;
        // Remote side: new and changed events read in batches, removed ones marked deleted.
        std::vector<std::string> wanted;
        for (const auto &[id, etag] : *remote) {
            const auto link = m_linksByRemote.find(id);
            if (link == m_linksByRemote.end() || link->second.etag != etag)
                wanted.push_back(id);
        }
        for (std::size_t first = 0; first < wanted.size(); first += kMultigetBatch) {
            if (Clock::now() > m_deadline)
                return {cycle.skipped, true, {}};
            const std::vector<std::string> batch(
                wanted.begin() + long(first), wanted.begin() + long(std::min(wanted.size(), first + kMultigetBatch)));
            const auto fetched = m_remote.fetch(batch);
            if (!fetched)
                return {cycle.skipped, false, m_remote.error};
            nlohmann::json imports = nlohmann::json::array();
            for (const auto &[id, item] : *fetched)
                takeRemote(id, item, cycle, imports);
            storeImports(imports);
        }
        for (auto it = m_linksByRemote.begin(); it != m_linksByRemote.end();) {
            if (remote->count(it->first)) {
                ++it;
                continue;
            }
            removedRemotely(it->second);
            it = m_linksByRemote.erase(it);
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
            const Link &known = m_linksByRemote.at(link->second);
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
        m_linksByRemote.clear();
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
            m_linksByRemote[pgValue(links, row, 0).value_or("")] = link;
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

    void addConflict(const std::string &entryId, const nlohmann::json &remoteEvent, const char *reason)
    {
        pgExec(m_db,
               "insert into public.calendar_conflicts (entry_id, connection_id, remote_event, reason)"
               " values ($1::uuid, $2::uuid, $3::jsonb, $4)",
               {entryId, m_connectionId, remoteEvent.is_null() ? Param() : Param(remoteEvent.dump()),
                reason ? Param(reason) : Param()});
        m_conflicted.insert(entryId);
    }

    void setLink(const std::string &entryId, const std::string &etag, std::optional<long long> sentRevision = {})
    {
        pgExec(m_db,
               "update public.calendar_entry_links set etag = $3, sent_revision = coalesce($4::bigint, sent_revision)"
               " where connection_id = $1::uuid and entry_id = $2::uuid",
               {m_connectionId, entryId, etag, sentRevision ? Param(std::to_string(*sentRevision)) : Param()});
    }

    void dropLink(const std::string &entryId)
    {
        pgExec(m_db, "delete from public.calendar_entry_links where connection_id = $1::uuid and entry_id = $2::uuid",
               {m_connectionId, entryId});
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

    void takeRemote(const std::string &remoteId, const Fetched &item, Cycle &cycle, nlohmann::json &imports)
    {
        const auto &read = item.read;
        const auto link = m_linksByRemote.find(remoteId);
        if (link == m_linksByRemote.end()) {
            // New there: recurring events, meetings and what cannot be read stay in their calendar.
            if (!read || read->recurring || read->withAttendees) {
                ++cycle.skipped;
                return;
            }
            imports.push_back({{"path", remoteId}, {"etag", item.etag}, {"event", read->event}});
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
        setLink(known.entryId, item.etag);
        m_linksByRemote[remoteId].etag = item.etag;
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
        setLink(known.entryId, item.etag, std::stoll(pgValue(updated, 0, 0).value_or("0")));
    }

    void removedRemotely(const Link &known)
    {
        const auto entry = m_entries.find(known.entryId);
        dropLink(known.entryId);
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

    bool sendNew(const Entry &entry)
    {
        const Written written = m_remote.create(entry);
        if (!succeeded(written.status))
            return failed(written.status);
        pgExec(m_db,
               "insert into public.calendar_entry_links (connection_id, entry_id, remote_id, etag, sent_revision)"
               " values ($1::uuid, $2::uuid, $3, $4, $5::bigint)",
               {m_connectionId, entry.id, written.id, written.etag, std::to_string(entry.revision)});
        return true;
    }

    bool sendChange(const std::string &remoteId, const Link &known, const Entry &entry, bool deleted)
    {
        Written written;
        if (deleted)
            written.status = m_remote.remove(remoteId, known.etag);
        else
            written = m_remote.update(remoteId, known.etag, entry);
        if (written.status == 412) {
            // Changed there since it was last read: both versions wait for a choice.
            const auto fetched = m_remote.fetch({remoteId}, true);
            const auto found = fetched ? fetched->find(remoteId) : decltype(fetched->begin())();
            std::optional<RemoteEvent> read;
            if (fetched && found != fetched->end()) {
                read = found->second.read;
                setLink(entry.id, found->second.etag);
            }
            addConflict(entry.id, read ? read->event : nlohmann::json(),
                        read && read->recurring ? "recurrence_requires_review" : nullptr);
            return true;
        }
        if (deleted && (written.status == 404 || succeeded(written.status))) {
            dropLink(entry.id);
            return true;
        }
        if (!succeeded(written.status))
            return failed(written.status);
        setLink(entry.id, written.etag, entry.revision);
        return true;
    }

    PGconn *m_db;
    std::string m_connectionId;
    std::string m_companyId;
    Clock::time_point m_deadline;
    RemoteCalendar &m_remote;
    std::string m_lastError;
    std::map<std::string, Link> m_linksByRemote;
    std::map<std::string, std::string> m_linksByEntry; // entry id → remote id
    std::map<std::string, Entry> m_entries;
    std::set<std::string> m_conflicted;
};

// A CalDAV calendar collection: events are resources under its path, named by their path.
class DavCalendar final : public RemoteCalendar
{
public:
    DavCalendar(const HttpsAddress &address, const std::string &pinned, const CalendarSettings &settings,
                const nlohmann::json &secret)
        : m_connection(address, pinned, settings.caFile)
        , m_calendarPath(address.path)
    {
        m_connection.setBasicAuth(secret.value("username", ""), secret.value("password", ""));
    }

    std::optional<std::map<std::string, std::string>> list(bool withData) override
    {
        const std::string query =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:calendar-query xmlns:d=\"DAV:\" "
            "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/>"
            + std::string(withData ? "<c:calendar-data/>" : "")
            + "</d:prop><c:filter><c:comp-filter name=\"VCALENDAR\"><c:comp-filter name=\"VEVENT\"/>"
              "</c:comp-filter></c:filter></c:calendar-query>";
        const DavReply listed = m_connection.send("REPORT", m_calendarPath, query, {{"Depth", "1"}});
        if (listed.status != 207) {
            error = errorFor(listed.status);
            return std::nullopt;
        }
        const auto responses = parseMultistatus(listed.body);
        if (!responses) {
            error = "invalid_answer";
            return std::nullopt;
        }
        std::map<std::string, std::string> remote;
        for (const DavResponse &response : *responses) {
            const auto path = davPathOf(m_connection.origin(), response.href);
            const auto etag = response.properties.find("{DAV:}getetag");
            if (!path || etag == response.properties.end() || *path == m_calendarPath)
                continue;
            remote[*path] = etag->second.text;
            if (const auto data = response.properties.find(kCalDavNamespace + "calendar-data");
                data != response.properties.end())
                m_listed[*path] = {etag->second.text, readICalendar(data->second.text)};
        }
        return remote;
    }

    // What the list already carried, else one calendar-multiget of the resources.
    std::optional<std::map<std::string, Fetched>> fetch(const std::vector<std::string> &paths, bool fresh) override
    {
        if (!fresh && std::all_of(paths.begin(), paths.end(), [this](const std::string &path) {
                return m_listed.count(path) > 0;
            })) {
            std::map<std::string, Fetched> out;
            for (const std::string &path : paths)
                out[path] = m_listed.at(path);
            return out;
        }
        std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><c:calendar-multiget xmlns:d=\"DAV:\" "
                           "xmlns:c=\"urn:ietf:params:xml:ns:caldav\"><d:prop><d:getetag/><c:calendar-data/></d:prop>";
        for (const std::string &path : paths)
            body += "<d:href>" + markupEscaped(path) + "</d:href>";
        body += "</c:calendar-multiget>";
        const DavReply reply = m_connection.send("REPORT", m_calendarPath, body, {{"Depth", "1"}});
        if (reply.status != 207) {
            error = errorFor(reply.status);
            return std::nullopt;
        }
        const auto responses = parseMultistatus(reply.body);
        if (!responses) {
            error = "invalid_answer";
            return std::nullopt;
        }
        std::map<std::string, Fetched> out;
        for (const DavResponse &response : *responses) {
            const auto path = davPathOf(m_connection.origin(), response.href);
            const auto etag = response.properties.find("{DAV:}getetag");
            const auto data = response.properties.find(kCalDavNamespace + "calendar-data");
            if (path && etag != response.properties.end() && data != response.properties.end())
                out[*path] = {etag->second.text, readICalendar(data->second.text)};
        }
        return out;
    }

    Written create(const Entry &entry) override
    {
        const std::string path = m_calendarPath + (m_calendarPath.back() == '/' ? "" : "/") + entry.id + ".ics";
        const DavReply reply =
            m_connection.send("PUT", path, writeICalendar(entry.event, entry.id),
                              {{"If-None-Match", "*"}, {"Content-Type", "text/calendar; charset=utf-8"}});
        if (!succeeded(reply.status))
            return {reply.status, {}, {}};
        return {reply.status, path, etagAfterWrite(reply, path)};
    }

    Written update(const std::string &path, const std::string &etag, const Entry &entry) override
    {
        const DavReply reply =
            m_connection.send("PUT", path, writeICalendar(entry.event, entry.id),
                              {{"If-Match", etag}, {"Content-Type", "text/calendar; charset=utf-8"}});
        if (!succeeded(reply.status))
            return {reply.status, {}, {}};
        return {reply.status, path, etagAfterWrite(reply, path)};
    }

    int remove(const std::string &path, const std::string &etag) override
    {
        return m_connection.send("DELETE", path, {}, {{"If-Match", etag}}).status;
    }

private:
    // The ETag a write answered, else the one the server reports now.
    std::string etagAfterWrite(const DavReply &reply, const std::string &path)
    {
        const auto header = reply.headers.find("etag");
        if (header != reply.headers.end())
            return header->second;
        const DavReply asked = m_connection.send(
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

    DavConnection m_connection;
    std::string m_calendarPath;
    std::map<std::string, Fetched> m_listed;
};

bool matchesPattern(const nlohmann::json &value, const std::regex &pattern)
{
    return value.is_string() && std::regex_match(value.get<std::string>(), pattern);
}

// A provider's event map as a shared appointment's: the texts cut to their limits, the times in
// the appointments' forms; nullopt when the times are not.
std::optional<RemoteEvent> readEventMap(const nlohmann::json &event)
{
    static const std::regex date(R"(\d{4}-\d{2}-\d{2})");
    static const std::regex instant(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?Z)");
    if (!event.is_object())
        return std::nullopt;
    const bool allDay = event.value("allDay", false) == true;
    const std::regex &form = allDay ? date : instant;
    if (!matchesPattern(event.value("start", nlohmann::json()), form)
        || !matchesPattern(event.value("end", nlohmann::json()), form) || event["end"] <= event["start"])
        return std::nullopt;
    RemoteEvent remote;
    remote.event = {{"start", event["start"]}, {"end", event["end"]}, {"allDay", allDay}, {"deleted", false}};
    for (const char *key : {"title", "description", "location"}) {
        const auto value = event.find(key);
        remote.event[key] =
            value != event.end() && value->is_string() ? cutEventText(key, value->get<std::string>()) : std::string();
    }
    const auto recurrence = event.find("recurrence");
    remote.recurring = recurrence != event.end() && !recurrence->is_null() && !recurrence->empty();
    const auto attendees = event.find("attendees");
    remote.withAttendees = attendees != event.end() && attendees->is_array() && !attendees->empty();
    return remote;
}

long long nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A calendar of an OAuth provider's API, reached with the connection's access token; the token is
// refreshed when it ran out or was refused, and sealed again with its connection.
class ProviderCalendar final : public RemoteCalendar
{
public:
    ProviderCalendar(PGconn *db, std::string connectionId, std::string origin, std::string provider,
                     const std::string &calendarId, nlohmann::json tokens)
        : m_db(db)
        , m_connectionId(std::move(connectionId))
        , m_origin(std::move(origin))
        , m_provider(std::move(provider))
        , m_eventsPath("/v1/calendars/" + calendarId + "/events")
        , m_tokens(std::move(tokens))
    {}

    // The provider's list always carries the events.
    std::optional<std::map<std::string, std::string>> list(bool) override
    {
        const ProviderReply reply = send("GET", m_eventsPath, {});
        // Not const: a provider's answer may lack any key, and only the non-const operator[] gives
        // null for a missing one (the const one reads freed memory).
        nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
        if (reply.status != 200) {
            error = errorFor(reply.status);
            return std::nullopt;
        }
        if (!answer.is_object() || !answer["events"].is_array()) {
            error = "invalid_answer";
            return std::nullopt;
        }
        std::map<std::string, std::string> remote;
        m_listed.clear();
        for (nlohmann::json &item : answer["events"]) {
            if (!item.is_object() || !item["id"].is_string() || !item["etag"].is_string())
                continue;
            const std::string id = item["id"].get<std::string>();
            remote[id] = item["etag"].get<std::string>();
            m_listed[id] = {remote[id], readEventMap(item.value("event", nlohmann::json()))};
        }
        return remote;
    }

    // The list already carried the events; `fresh` reads each again.
    std::optional<std::map<std::string, Fetched>> fetch(const std::vector<std::string> &ids, bool fresh) override
    {
        std::map<std::string, Fetched> out;
        for (const std::string &id : ids) {
            if (!fresh) {
                if (const auto found = m_listed.find(id); found != m_listed.end())
                    out[id] = found->second;
                continue;
            }
            const ProviderReply reply = send("GET", m_eventsPath + "/" + id, {});
            nlohmann::json item = nlohmann::json::parse(reply.body, nullptr, false);
            if (reply.status == 200 && item.is_object() && item["etag"].is_string())
                out[id] = {item["etag"].get<std::string>(), readEventMap(item.value("event", nlohmann::json()))};
        }
        return out;
    }

    Written create(const Entry &entry) override { return written(send("POST", m_eventsPath, outgoing(entry).dump())); }

    Written update(const std::string &id, const std::string &etag, const Entry &entry) override
    {
        return written(send("PUT", m_eventsPath + "/" + id, outgoing(entry).dump(), {{"If-Match", etag}}));
    }

    int remove(const std::string &id, const std::string &etag) override
    {
        return send("DELETE", m_eventsPath + "/" + id, {}, {{"If-Match", etag}}).status;
    }

private:
    static nlohmann::json outgoing(const Entry &entry)
    {
        nlohmann::json event = entry.event;
        event.erase("deleted");
        return event;
    }

    static Written written(const ProviderReply &reply)
    {
        nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
        if (!succeeded(reply.status) || !answer.is_object() || !answer["id"].is_string() || !answer["etag"].is_string())
            return {succeeded(reply.status) ? 502 : reply.status, {}, {}};
        return {reply.status, answer["id"].get<std::string>(), answer["etag"].get<std::string>()};
    }

    // One call with the access token: refreshed first when it ran out, and once more when refused.
    ProviderReply send(const std::string &method, const std::string &path, const std::string &body,
                       const std::map<std::string, std::string> &headers = {})
    {
        if (m_tokens.value("expires_at", 0LL) <= nowSeconds() + 60) {
            if (const int status = refresh(); status != 200)
                return {status, {}};
        }
        ProviderReply reply = providerRequest(m_origin, method, path, body, "application/json",
                                              m_tokens.value("access_token", ""), headers);
        if (reply.status == 401 && !m_refreshed) {
            if (const int status = refresh(); status != 200)
                return {status, {}};
            reply = providerRequest(m_origin, method, path, body, "application/json",
                                    m_tokens.value("access_token", ""), headers);
        }
        return reply;
    }

    // 200 with new tokens sealed; 401 when the provider refused the refresh token.
    int refresh()
    {
        m_refreshed = true;
        const ProviderReply reply =
            providerRequest(m_origin, "POST", "/oauth/" + m_provider + "/token",
                            "grant_type=refresh_token&client_id=morvane&refresh_token="
                                + httplib::detail::encode_query_param(m_tokens.value("refresh_token", "")),
                            "application/x-www-form-urlencoded", {});
        nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
        if (reply.status == 400 || reply.status == 401)
            return 401;
        if (reply.status != 200 || !answer.is_object() || !answer["access_token"].is_string())
            return reply.status == 200 ? 502 : reply.status;
        m_tokens["access_token"] = answer["access_token"];
        if (answer["refresh_token"].is_string())
            m_tokens["refresh_token"] = answer["refresh_token"];
        m_tokens["expires_at"] = nowSeconds() + answer.value("expires_in", 3600LL);
        pgExec(m_db,
               "update public.calendar_connection_secrets set sealed = $2, updated_at = now()"
               " where connection_id = $1::uuid",
               {m_connectionId, sealCalendarSecret(m_tokens.dump(), m_connectionId)});
        return 200;
    }

    PGconn *m_db;
    std::string m_connectionId;
    std::string m_origin;
    std::string m_provider;
    std::string m_eventsPath;
    nlohmann::json m_tokens;
    bool m_refreshed = false;
    std::map<std::string, Fetched> m_listed;
};

// The connection's opened credentials. Tokens an authorization request left ("request:<id>:"
// before the value sealed for the request) are sealed again for the connection first.
std::optional<nlohmann::json> connectionSecret(PGconn *db, const std::string &connectionId)
{
    const PgResult sealed = pgExec(
        db, "select sealed from public.calendar_connection_secrets where connection_id = $1::uuid", {connectionId});
    std::string value = pgValue(sealed, 0, 0).value_or("");
    std::string context = connectionId;
    const bool fromRequest = value.rfind("request:", 0) == 0;
    if (fromRequest) {
        const auto colon = value.find(':', 8);
        if (colon == std::string::npos)
            return std::nullopt;
        context = value.substr(8, colon - 8);
        value = value.substr(colon + 1);
    }
    const auto opened = openCalendarSecret(value, context);
    nlohmann::json secret = opened ? nlohmann::json::parse(*opened, nullptr, false) : nlohmann::json();
    if (!secret.is_object())
        return std::nullopt;
    if (fromRequest)
        pgExec(db, "update public.calendar_connection_secrets set sealed = $2 where connection_id = $1::uuid",
               {connectionId, sealCalendarSecret(secret.dump(), connectionId)});
    return secret;
}

// One cycle of a connection, over the protocol of its provider.
Cycle runConnection(PGconn *db, const std::string &connectionId, const std::string &companyId,
                    const std::string &provider, const std::string &calendarRef, Clock::time_point deadline)
{
    const CalendarSettings settings = calendarSettings();
    const auto secret = connectionSecret(db, connectionId);
    if (!secret)
        return {0, false, "configuration"};
    if (provider == "nextcloud" || provider == "icloud") {
        const auto address = parseHttpsAddress(calendarRef);
        if (!address)
            return {0, false, "configuration"};
        const auto pinned = resolveCalendarHost(*address, settings.allowHosts);
        if (!pinned)
            return {0, false, "unreachable"};
        DavCalendar remote(*address, *pinned, settings, *secret);
        return SyncCycle(db, connectionId, companyId, deadline, remote).run();
    }
    const auto origin = settings.oauthOrigins.find(provider);
    if (origin == settings.oauthOrigins.end())
        return {0, false, "configuration"};
    ProviderCalendar remote(db, connectionId, origin->second, provider, calendarRef, *secret);
    return SyncCycle(db, connectionId, companyId, deadline, remote).run();
}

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
                   {id, std::to_string(kCycleLeaseSeconds)});
        if (PQntuples(leased.get()) == 0) {
            outcome.pending = true;
            continue;
        }
        Cycle cycle;
        try {
            cycle = runConnection(db, id, companyId, provider, pgValue(connections, row, 2).value_or(""), deadline);
        } catch (const PgError &) {
            cycle.error = "database";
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

const FunctionRegistrar calendarSyncRegistrar("calendar-sync", calendarSync);

} // namespace

namespace {

struct PeriodicSync
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;
};

PeriodicSync &periodicSync()
{
    static PeriodicSync sync;
    return sync;
}

} // namespace

void startPeriodicCalendarSync(PgPool &pool, int intervalSeconds)
{
    if (intervalSeconds <= 0)
        return;
    PeriodicSync &sync = periodicSync();
    sync.thread = std::thread([&pool, &sync, intervalSeconds] {
        for (;;) {
            {
                std::unique_lock lock(sync.mutex);
                if (sync.wake.wait_for(lock, std::chrono::seconds(intervalSeconds), [&sync] { return sync.stopping; }))
                    return;
            }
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
    });
}

void stopPeriodicCalendarSync()
{
    PeriodicSync &sync = periodicSync();
    {
        std::lock_guard lock(sync.mutex);
        sync.stopping = true;
    }
    sync.wake.notify_all();
    if (sync.thread.joinable())
        sync.thread.join();
}

} // namespace morvane::backend
