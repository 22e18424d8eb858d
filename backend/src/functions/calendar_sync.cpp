#include "functions/calendar_sync.h"
#include "core/crypto.h"
#include "core/http.h"
#include "functions/calendar_event_map.h"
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
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace morvane::backend {

namespace {

using Clock = std::chrono::steady_clock;

// A call runs its cycles for at most this long; what is left waits for the next one.
constexpr std::chrono::seconds kCallBudget{20};
// How long the periodic cycle waits for a company's turn for remote work: places held by
// discoveries free within seconds, and stopping the server waits for the cycle.
constexpr int kCyclePatienceMs = 10000;
// A cycle's hold on its connection; longer than any cycle, so a crashed one frees it in time.
constexpr int kCycleLeaseSeconds = 120;
// calendar-multiget asks for this many resources at a time (an answer stays far below 10 MiB).
constexpr std::size_t kMultigetBatch = 1000;
// A copy kept beside its link at most this large (the column's bound); a larger one is read
// again before a write.
constexpr std::size_t kKeptCopy = 262144;
// Pages of one calendar's listing a provider may answer (a full calendar of the relay's stand-in
// takes at most 313).
constexpr int kMostListPages = 1000;

const std::string kCalDavNamespace = "{urn:ietf:params:xml:ns:caldav}";

// JSON text for the database: texts that are not UTF-8 become U+FFFD rather than throwing.
std::string jsonText(const nlohmann::json &value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct Link
{
    std::string entryId;
    std::string etag;
    long long sentRevision = 0;
    std::string uid;  // the copy's UID; empty: not known
    std::string data; // the copy as last read or written; empty: not known
};

struct Entry
{
    std::string id;
    long long revision = 0;
    nlohmann::json event;
    std::string icalUid; // the UID it was imported with; empty: its id

    std::string uid() const { return icalUid.empty() ? id : icalUid; }
};

// An open conflict of one entry on this connection.
struct OpenConflict
{
    std::string reason; // empty: none
};

// A cycle's outcome for one connection.
struct Cycle
{
    int skipped = 0;
    bool pending = false;
    std::string error; // empty: none; else what stopped the cycle or the first entry refused
    int failed = 0;    // entries refused in this cycle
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

// Statuses that are the calendar's, not one entry's: nothing else would get through either.
bool stopsCycle(int status)
{
    return status == 0 || status == 401 || status == 403;
}

// The conflicts the cycle itself raises for a copy it cannot take in, and settles once the copy
// no longer has the reason.
bool ownReviewReason(const std::string &reason)
{
    return reason == "recurrence_requires_review" || reason == "unsupported_event";
}

// What one remote event is: its version, the copy as read and, when it could be read, the event.
struct Fetched
{
    std::string etag;
    std::optional<RemoteEvent> read;
    std::string data;
};

// Why a copy cannot be taken in as an appointment; nullptr when it can.
const char *reviewReason(const std::optional<RemoteEvent> &read)
{
    if (!read || read->withAttendees)
        return "unsupported_event";
    return read->recurring ? "recurrence_requires_review" : nullptr;
}

// The answer to a write: its status, the event's identifier there (also on a refusal, where the
// write named it), and on success its new ETag and the copy as written.
struct Written
{
    int status = 0;
    std::string id;
    std::string etag;
    std::string data;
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
    // The entry written onto `copy`, the server's copy at `link.etag` (empty: not known).
    virtual Written update(const std::string &id, const Link &link, const Entry &entry, const std::string &copy) = 0;
    virtual int remove(const std::string &id, const std::string &etag) = 0;
    std::string error;
};

// One cycle of a connection: the remote changes taken in, the local ones sent, the cases where
// both changed left as conflicts. Copies of entries already here (a calendar linked again, an
// appointment exported before) are linked to their entries, not imported again.
class SyncCycle final
{
public:
    SyncCycle(LeaseOnDemand &database, std::string connectionId, std::string companyId, Clock::time_point deadline,
              RemoteCalendar &remote)
        : m_database(database)
        , m_connectionId(std::move(connectionId))
        , m_companyId(std::move(companyId))
        , m_deadline(deadline)
        , m_remote(remote)
    {}

    Cycle run()
    {
        loadLocal();
        m_first = m_linksByRemote.empty();
        const auto remote = remoteCalendar().list(m_first); // identifier → ETag
        if (!remote)
            return {0, false, m_remote.error, 0};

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
                return {cycle.skipped, true, {}, 0};
            const std::vector<std::string> batch(
                wanted.begin() + long(first), wanted.begin() + long(std::min(wanted.size(), first + kMultigetBatch)));
            const auto fetched = remoteCalendar().fetch(batch);
            if (!fetched)
                return {cycle.skipped, false, m_remote.error, 0};
            Found found;
            for (const auto &[id, item] : *fetched)
                takeRemote(id, item, cycle, found);
            storeFound(found);
        }
        for (auto it = m_linksByRemote.begin(); it != m_linksByRemote.end();) {
            if (remote->count(it->first)) {
                ++it;
                continue;
            }
            removedRemotely(it->second);
            it = m_linksByRemote.erase(it);
        }
        // Local side: what changed here since it was last sent. One entry refused goes on record
        // and the others still go.
        loadLocal();
        for (const auto &[id, entry] : m_entries) {
            if (Clock::now() > m_deadline) {
                cycle.pending = true;
                return cycle;
            }
            if (m_conflicts.count(id))
                continue;
            const auto link = m_linksByEntry.find(id);
            const bool deleted = isTrueIn(entry.event, "deleted");
            int status = 200;
            if (link == m_linksByEntry.end()) {
                if (!deleted)
                    status = sendNew(entry);
            } else {
                const Link &known = m_linksByRemote.at(link->second);
                if (known.sentRevision != entry.revision)
                    status = sendChange(link->second, known, entry, deleted);
            }
            if (stopsCycle(status)) {
                cycle.error = errorFor(status);
                return cycle;
            }
            if (succeeded(status)) {
                clearFailure(id);
                continue;
            }
            recordFailure(entry, status);
            ++cycle.failed;
            if (cycle.error.empty())
                cycle.error = errorFor(status);
        }
        return cycle;
    }

private:
    // The database between remote calls; the calendar only once the connection went back.
    PGconn *db() { return m_database.get(); }
    RemoteCalendar &remoteCalendar()
    {
        m_database.release();
        return m_remote;
    }

    // What one batch of remote events brings: events new here, and copies of entries here.
    struct Found
    {
        nlohmann::json imports = nlohmann::json::array();
        nlohmann::json links = nlohmann::json::array();
    };

    void loadLocal()
    {
        m_linksByRemote.clear();
        m_linksByEntry.clear();
        m_entries.clear();
        m_conflicts.clear();
        m_failures.clear();
        m_byUid.clear();
        m_byContent.clear();
        m_claimed.clear();
        const PgResult links = pgExec(db(),
                                      "select remote_id, entry_id::text, coalesce(etag, ''),"
                                      " coalesce(sent_revision, 0)::text, coalesce(remote_uid, ''),"
                                      " coalesce(remote_data, '') from public.calendar_entry_links"
                                      " where connection_id = $1::uuid",
                                      {m_connectionId});
        for (int row = 0; row < PQntuples(links.get()); ++row) {
            Link link{pgValue(links, row, 1).value_or(""), pgValue(links, row, 2).value_or(""),
                      std::stoll(pgValue(links, row, 3).value_or("0")), pgValue(links, row, 4).value_or(""),
                      pgValue(links, row, 5).value_or("")};
            m_linksByEntry[link.entryId] = pgValue(links, row, 0).value_or("");
            m_linksByRemote[pgValue(links, row, 0).value_or("")] = std::move(link);
        }
        const PgResult entries = pgExec(db(),
                                        "select id::text, revision::text, event::text, coalesce(ical_uid, '')"
                                        " from public.calendar_entries"
                                        " where company_id = $1::uuid and source = 'appointment'",
                                        {m_companyId});
        for (int row = 0; row < PQntuples(entries.get()); ++row) {
            Entry entry{pgValue(entries, row, 0).value_or(""), std::stoll(pgValue(entries, row, 1).value_or("0")),
                        nlohmann::json::parse(pgValue(entries, row, 2).value_or("{}"), nullptr, false),
                        pgValue(entries, row, 3).value_or("")};
            // Found by the UID it was imported with, and by its id: what this system wrote names it so.
            if (!entry.icalUid.empty())
                m_byUid.emplace(entry.icalUid, entry.id);
            m_byUid.emplace(entry.id, entry.id);
            m_entries[entry.id] = std::move(entry);
        }
        const PgResult conflicts = pgExec(db(),
                                          "select entry_id::text, coalesce(reason, '') from public.calendar_conflicts"
                                          " where connection_id = $1::uuid",
                                          {m_connectionId});
        for (int row = 0; row < PQntuples(conflicts.get()); ++row)
            m_conflicts[pgValue(conflicts, row, 0).value_or("")] = {pgValue(conflicts, row, 1).value_or("")};
        const PgResult failures = pgExec(
            db(), "select entry_id::text from public.calendar_entry_failures where connection_id = $1::uuid",
            {m_connectionId});
        for (int row = 0; row < PQntuples(failures.get()); ++row)
            m_failures.insert(pgValue(failures, row, 0).value_or(""));
    }

    void addConflict(const std::string &entryId, const nlohmann::json &remoteEvent, const char *reason)
    {
        pgExec(db(),
               "insert into public.calendar_conflicts (entry_id, connection_id, remote_event, reason)"
               " values ($1::uuid, $2::uuid, $3::jsonb, $4)",
               {entryId, m_connectionId, remoteEvent.is_null() ? Param() : Param(jsonText(remoteEvent)),
                reason ? Param(reason) : Param()});
        m_conflicts[entryId] = {reason ? reason : ""};
    }

    void updateConflict(const std::string &entryId, const nlohmann::json &remoteEvent, const char *reason)
    {
        pgExec(db(),
               "update public.calendar_conflicts set remote_event = $3::jsonb, reason = $4"
               " where entry_id = $1::uuid and connection_id = $2::uuid",
               {entryId, m_connectionId, remoteEvent.is_null() ? Param() : Param(jsonText(remoteEvent)),
                reason ? Param(reason) : Param()});
        m_conflicts[entryId] = {reason ? reason : ""};
    }

    void dropConflict(const std::string &entryId)
    {
        pgExec(db(), "delete from public.calendar_conflicts where entry_id = $1::uuid and connection_id = $2::uuid",
               {entryId, m_connectionId});
        m_conflicts.erase(entryId);
    }

    static Param copyParam(const std::string &data)
    {
        return data.empty() || data.size() > kKeptCopy ? Param() : Param(data);
    }

    // The copy's version and its text, always together: a kept copy is the one the ETag names.
    void setLink(const std::string &entryId, const std::string &etag, const std::string &data,
                 std::optional<long long> sentRevision = {}, const std::string &uid = {})
    {
        pgExec(db(),
               "update public.calendar_entry_links set etag = $3, remote_data = $4,"
               " sent_revision = coalesce($5::bigint, sent_revision), remote_uid = coalesce($6, remote_uid)"
               " where connection_id = $1::uuid and entry_id = $2::uuid",
               {m_connectionId, entryId, etag, copyParam(data),
                sentRevision ? Param(std::to_string(*sentRevision)) : Param(), uid.empty() ? Param() : Param(uid)});
    }

    void insertLink(const std::string &entryId, const std::string &remoteId, const std::string &etag,
                    long long sentRevision, const std::string &uid, const std::string &data)
    {
        pgExec(db(),
               "insert into public.calendar_entry_links (connection_id, entry_id, remote_id, etag, sent_revision,"
               " remote_uid, remote_data) values ($1::uuid, $2::uuid, $3, $4, $5::bigint, $6, $7)",
               {m_connectionId, entryId, remoteId, etag, std::to_string(sentRevision),
                uid.empty() || uid.size() > 1024 ? Param() : Param(uid), copyParam(data)});
    }

    void dropLink(const std::string &entryId)
    {
        pgExec(db(), "delete from public.calendar_entry_links where connection_id = $1::uuid and entry_id = $2::uuid",
               {m_connectionId, entryId});
    }

    void recordFailure(const Entry &entry, int status)
    {
        pgExec(db(),
               "insert into public.calendar_entry_failures (connection_id, entry_id, revision, error)"
               " values ($1::uuid, $2::uuid, $3::bigint, $4) on conflict (connection_id, entry_id) do update"
               " set revision = excluded.revision, error = excluded.error, failed_at = now()",
               {m_connectionId, entry.id, std::to_string(entry.revision), errorFor(status)});
        m_failures.insert(entry.id);
    }

    void clearFailure(const std::string &entryId)
    {
        if (!m_failures.erase(entryId))
            return;
        pgExec(db(),
               "delete from public.calendar_entry_failures where connection_id = $1::uuid and entry_id = $2::uuid",
               {m_connectionId, entryId});
    }

    // The events new there and the copies found of entries here, each kind in one statement: a
    // first cycle meets many.
    void storeFound(const Found &found)
    {
        if (!found.imports.empty())
            pgExec(db(),
                   "with input as (select gen_random_uuid() as id, e -> 'event' as event, e ->> 'path' as path,"
                   " e ->> 'etag' as etag, e ->> 'uid' as uid, e ->> 'data' as data"
                   " from jsonb_array_elements($3::jsonb) as e),"
                   " made as (insert into public.calendar_entries (id, company_id, source, event, ical_uid)"
                   " select id, $1::uuid, 'appointment', event, uid from input returning id, revision)"
                   " insert into public.calendar_entry_links (connection_id, entry_id, remote_id, etag, sent_revision,"
                   " remote_uid, remote_data)"
                   " select $2::uuid, made.id, input.path, input.etag, made.revision, input.uid, input.data"
                   " from made join input using (id)",
                   {m_companyId, m_connectionId, jsonText(found.imports)});
        if (found.links.empty())
            return;
        pgExec(db(),
               "insert into public.calendar_entry_links (connection_id, entry_id, remote_id, etag, sent_revision,"
               " remote_uid, remote_data) select $1::uuid, (e ->> 'entry')::uuid, e ->> 'path', e ->> 'etag',"
               " (e ->> 'sent')::bigint, e ->> 'uid', e ->> 'data' from jsonb_array_elements($2::jsonb) as e",
               {m_connectionId, jsonText(found.links)});
        // An entry found by its content keeps the UID of its copy there from now on.
        pgExec(db(),
               "update public.calendar_entries c set ical_uid = e ->> 'uid'"
               " from jsonb_array_elements($2::jsonb) as e where c.id = (e ->> 'entry')::uuid"
               " and c.company_id = $1::uuid and c.ical_uid is null and e ->> 'uid' <> c.id::text",
               {m_companyId, jsonText(found.links)});
        for (const auto &link : found.links) {
            const std::string entryId = link["entry"].get<std::string>();
            m_linksByEntry[entryId] = link["path"].get<std::string>();
            m_linksByRemote[link["path"].get<std::string>()] = {
                entryId, link["etag"].get<std::string>(), link["sent"].get<long long>(),
                link["uid"].is_string() ? link["uid"].get<std::string>() : std::string(),
                link["data"].is_string() ? link["data"].get<std::string>() : std::string()};
        }
    }

    // The entry here a copy there is of: by its UID, by the name this system gives what it writes
    // ("<entry id>.ics"), and in a calendar's first cycle by the same content (appointments
    // imported before their UIDs were kept). Never an entry already linked here.
    const Entry *copyOf(const std::string &remoteId, const std::optional<RemoteEvent> &read)
    {
        const auto unlinked = [this](const std::string &entryId) -> const Entry * {
            const auto entry = m_entries.find(entryId);
            if (entry == m_entries.end() || m_linksByEntry.count(entryId) || m_claimed.count(entryId))
                return nullptr;
            return &entry->second;
        };
        if (read && !read->uid.empty()) {
            const auto [from, to] = m_byUid.equal_range(read->uid);
            for (auto it = from; it != to; ++it)
                if (const Entry *entry = unlinked(it->second))
                    return entry;
        }
        const std::size_t slash = remoteId.find_last_of('/');
        const std::string name = remoteId.substr(slash == std::string::npos ? 0 : slash + 1);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ics") == 0)
            if (const Entry *entry = unlinked(name.substr(0, name.size() - 4)))
                return entry;
        if (!m_first || !read)
            return nullptr;
        if (m_byContent.empty())
            for (const auto &[id, entry] : m_entries)
                if (!isTrueIn(entry.event, "deleted"))
                    m_byContent.emplace(contentKey(entry.event), id);
        const auto [from, to] = m_byContent.equal_range(contentKey(read->event));
        for (auto it = from; it != to; ++it)
            if (const Entry *entry = unlinked(it->second))
                return entry;
        return nullptr;
    }

    static std::string contentKey(const nlohmann::json &event)
    {
        std::string key;
        for (const char *name : {"title", "description", "location", "start", "end"})
            key += textIn(event, name) + '\x1f';
        return key + (isTrueIn(event, "allDay") ? "1" : "0");
    }

    // A copy of `entry` found there: linked as seen, and where it differs from the entry (or cannot
    // be taken in), a conflict: which one is newer is not known.
    void linkCopy(const Entry &entry, const std::string &remoteId, const Fetched &item, Found &found)
    {
        m_claimed.insert(entry.id);
        found.links.push_back({{"entry", entry.id},
                               {"path", remoteId},
                               {"etag", item.etag},
                               {"sent", entry.revision},
                               {"uid", item.read && !item.read->uid.empty() && item.read->uid.size() <= 1024
                                           ? nlohmann::json(item.read->uid)
                                           : nlohmann::json()},
                               {"data", item.read && item.data.size() <= kKeptCopy ? nlohmann::json(item.data)
                                                                                    : nlohmann::json()}});
        settleCopy(entry, item.read);
    }

    void settleCopy(const Entry &entry, const std::optional<RemoteEvent> &read)
    {
        if (read && read->cancelled) {
            if (!isTrueIn(entry.event, "deleted"))
                addConflict(entry.id, nlohmann::json{{"deleted", true}}, nullptr);
            return;
        }
        if (const char *reason = reviewReason(read))
            addConflict(entry.id, read ? read->event : nlohmann::json(), reason);
        else if (isTrueIn(entry.event, "deleted") || !sameEventContent(entry.event, read->event))
            addConflict(entry.id, read->event, nullptr);
    }

    void takeRemote(const std::string &remoteId, const Fetched &item, Cycle &cycle, Found &found)
    {
        const auto &read = item.read;
        const auto link = m_linksByRemote.find(remoteId);
        // Cancelled there is removed there: a new one is not taken in, a linked one goes as if
        // its resource had been deleted.
        if (read && read->cancelled) {
            if (link != m_linksByRemote.end()) {
                const Link known = link->second;
                m_linksByRemote.erase(link);
                removedRemotely(known);
            }
            return;
        }
        if (link == m_linksByRemote.end()) {
            if (const Entry *entry = copyOf(remoteId, read)) {
                linkCopy(*entry, remoteId, item, found);
                return;
            }
            // New there: recurring events, meetings and what cannot be read stay in their calendar.
            if (reviewReason(read)) {
                ++cycle.skipped;
                return;
            }
            found.imports.push_back({{"path", remoteId},
                                     {"etag", item.etag},
                                     {"event", read->event},
                                     {"uid", !read->uid.empty() && read->uid.size() <= 1024 ? nlohmann::json(read->uid)
                                                                                             : nlohmann::json()},
                                     {"data", item.data.size() <= kKeptCopy ? nlohmann::json(item.data)
                                                                            : nlohmann::json()}});
            return;
        }
        const Link known = link->second;
        const auto entry = m_entries.find(known.entryId);
        if (entry == m_entries.end())
            return;
        const bool changedHere = entry->second.revision != known.sentRevision;
        // The copy there is now seen: a conflict keeps it, so the next cycle does not find it again.
        const std::string data = read ? item.data : std::string();
        setLink(known.entryId, item.etag, data, {}, read ? read->uid : std::string());
        m_linksByRemote[remoteId].etag = item.etag;
        m_linksByRemote[remoteId].data = data;
        if (const auto open = m_conflicts.find(known.entryId); open != m_conflicts.end()) {
            reviewAgain(entry->second, known, open->second, read, item);
            return;
        }
        if (const char *reason = reviewReason(read)) {
            addConflict(known.entryId, read ? read->event : nlohmann::json(), reason);
            return;
        }
        if (changedHere) {
            addConflict(known.entryId, read->event, nullptr);
            return;
        }
        takeIn(known.entryId, read->event, item.etag, data);
    }

    // Taken in, and counted as sent: it is not sent back.
    void takeIn(const std::string &entryId, const nlohmann::json &event, const std::string &etag,
                const std::string &data)
    {
        const PgResult updated = pgExec(db(),
                                        "update public.calendar_entries set event = $2::jsonb, revision = revision + 1,"
                                        " updated_at = now() where id = $1::uuid returning revision::text",
                                        {entryId, jsonText(event)});
        setLink(entryId, etag, data, std::stoll(pgValue(updated, 0, 0).value_or("0")));
    }

    // A conflicted entry's copy changed there: a review the cycle asked for ends once the copy no
    // longer has its reason (taken in when nothing changed here, else a choice); any other
    // conflict shows the newest copy.
    void reviewAgain(const Entry &entry, const Link &known, const OpenConflict &open,
                     const std::optional<RemoteEvent> &read, const Fetched &item)
    {
        const char *reason = reviewReason(read);
        if (!ownReviewReason(open.reason) && !open.reason.empty())
            return;
        if (!reason && ownReviewReason(open.reason) && entry.revision == known.sentRevision) {
            dropConflict(entry.id);
            takeIn(entry.id, read->event, item.etag, item.data);
            return;
        }
        updateConflict(entry.id, read ? read->event : nlohmann::json(), reason);
    }

    void removedRemotely(const Link &known)
    {
        const auto entry = m_entries.find(known.entryId);
        dropLink(known.entryId);
        if (entry == m_entries.end())
            return;
        const bool changedHere = entry->second.revision != known.sentRevision;
        if (const auto open = m_conflicts.find(known.entryId); open != m_conflicts.end()) {
            // Gone there: a review it asked for has no reason left.
            if (ownReviewReason(open->second.reason) && !changedHere) {
                dropConflict(known.entryId);
                markDeleted(known.entryId);
            } else if (ownReviewReason(open->second.reason) || open->second.reason.empty()) {
                updateConflict(known.entryId, nlohmann::json{{"deleted", true}}, nullptr);
            }
            return;
        }
        if (isTrueIn(entry->second.event, "deleted"))
            return;
        if (changedHere) {
            addConflict(known.entryId, nlohmann::json{{"deleted", true}}, nullptr);
            return;
        }
        markDeleted(known.entryId);
    }

    void markDeleted(const std::string &entryId)
    {
        pgExec(db(),
               "update public.calendar_entries set event = jsonb_set(event, '{deleted}', 'true'),"
               " revision = revision + 1, updated_at = now() where id = $1::uuid"
               " and coalesce(event ->> 'deleted', '') <> 'true'",
               {entryId});
    }

    // A create that met a resource of the same name (412): the copy already there is linked as
    // found, compared as in a first cycle.
    int sendNew(const Entry &entry)
    {
        const Written written = remoteCalendar().create(entry);
        if (succeeded(written.status)) {
            insertLink(entry.id, written.id, written.etag, entry.revision, entry.uid(), written.data);
            return written.status;
        }
        if (written.status != 412 || written.id.empty())
            return written.status;
        const auto fetched = remoteCalendar().fetch({written.id}, true);
        if (!fetched)
            return 412;
        const auto found = fetched->find(written.id);
        if (found == fetched->end())
            return 412;
        const Fetched &item = found->second;
        insertLink(entry.id, written.id, item.etag, entry.revision, item.read ? item.read->uid : std::string(),
                   item.read ? item.data : std::string());
        settleCopy(entry, item.read);
        return 200;
    }

    // Changed there since it was last read: both versions wait for a choice.
    int changedThere(const std::string &remoteId, const Entry &entry, const std::optional<Fetched> &known = {})
    {
        std::optional<Fetched> item = known;
        if (!item) {
            const auto fetched = remoteCalendar().fetch({remoteId}, true);
            const auto found = fetched ? fetched->find(remoteId) : decltype(fetched->begin())();
            if (fetched && found != fetched->end())
                item = found->second;
        }
        if (item)
            setLink(entry.id, item->etag, item->read ? item->data : std::string());
        const std::optional<RemoteEvent> read = item ? item->read : std::nullopt;
        if (read && read->cancelled) {
            // Cancelled there meanwhile: removed on both sides, or a choice when changed here.
            if (isTrueIn(entry.event, "deleted"))
                dropLink(entry.id);
            else
                addConflict(entry.id, nlohmann::json{{"deleted", true}}, nullptr);
            return 200;
        }
        addConflict(entry.id, read ? read->event : nlohmann::json(), reviewReason(read));
        return 200;
    }

    int sendChange(const std::string &remoteId, const Link &known, const Entry &entry, bool deleted)
    {
        if (deleted) {
            const int status = remoteCalendar().remove(remoteId, known.etag);
            if (status == 412)
                return changedThere(remoteId, entry);
            if (status == 404 || succeeded(status)) {
                dropLink(entry.id);
                return 200;
            }
            return status;
        }
        std::string copy = known.data;
        if (copy.empty()) {
            // Not kept (linked before copies were, or too large): read as it stands, at its version.
            const auto fetched = remoteCalendar().fetch({remoteId}, true);
            if (!fetched)
                return 0;
            const auto found = fetched->find(remoteId);
            if (found == fetched->end())
                return 404;
            if (found->second.etag != known.etag || !found->second.read)
                return changedThere(remoteId, entry, found->second);
            copy = found->second.data;
        }
        const Written written = remoteCalendar().update(remoteId, known, entry, copy);
        if (written.status == 412)
            return changedThere(remoteId, entry);
        if (!succeeded(written.status))
            return written.status;
        setLink(entry.id, written.etag, written.data, entry.revision);
        return written.status;
    }

    LeaseOnDemand &m_database;
    std::string m_connectionId;
    std::string m_companyId;
    Clock::time_point m_deadline;
    RemoteCalendar &m_remote;
    bool m_first = false;
    std::map<std::string, Link> m_linksByRemote;
    std::map<std::string, std::string> m_linksByEntry; // entry id → remote id
    std::map<std::string, Entry> m_entries;
    std::map<std::string, OpenConflict> m_conflicts;    // by entry id
    std::set<std::string> m_failures;                   // entries refused at an earlier cycle
    std::multimap<std::string, std::string> m_byUid;    // UID → entry id
    std::multimap<std::string, std::string> m_byContent; // content → entry id, built when needed
    std::set<std::string> m_claimed;                    // entries a copy was found for in this cycle
};

// A CalDAV calendar collection: events are resources under its path, named by their path.
class DavCalendar final : public RemoteCalendar
{
public:
    DavCalendar(const HttpsAddress &address, const std::string &pinned, const CalendarSettings &settings,
                const nlohmann::json &secret, std::string zone)
        : m_connection(address, pinned, settings.caFile)
        , m_calendarPath(address.path)
        , m_zone(std::move(zone))
    {
        m_connection.setBasicAuth(textIn(secret, "username"), textIn(secret, "password"));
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
                m_listed[*path] = fetched(etag->second.text, data->second.text);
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
                out[*path] = fetched(etag->second.text, data->second.text);
        }
        return out;
    }

    Written create(const Entry &entry) override
    {
        const std::string path = m_calendarPath + (m_calendarPath.back() == '/' ? "" : "/") + entry.id + ".ics";
        const std::string body = writeICalendar(entry.event, entry.uid());
        const DavReply reply = m_connection.send("PUT", path, body,
                                                 {{"If-None-Match", "*"}, {"Content-Type", "text/calendar; charset=utf-8"}});
        if (!succeeded(reply.status))
            return {reply.status, path, {}, {}};
        return {reply.status, path, etagAfterWrite(reply, path), body};
    }

    Written update(const std::string &path, const Link &link, const Entry &entry, const std::string &copy) override
    {
        // Onto the server's copy: its UID, its other properties and the texts it holds in full stay.
        std::optional<std::string> merged = copy.empty() ? std::nullopt : mergeICalendar(copy, entry.event, m_zone);
        const std::string body = merged ? *merged : writeICalendar(entry.event, link.uid.empty() ? entry.uid() : link.uid);
        const DavReply reply = m_connection.send("PUT", path, body,
                                                 {{"If-Match", link.etag}, {"Content-Type", "text/calendar; charset=utf-8"}});
        if (!succeeded(reply.status))
            return {reply.status, path, {}, {}};
        return {reply.status, path, etagAfterWrite(reply, path), body};
    }

    int remove(const std::string &path, const std::string &etag) override
    {
        return m_connection.send("DELETE", path, {}, {{"If-Match", etag}}).status;
    }

private:
    Fetched fetched(const std::string &etag, const std::string &data) const
    {
        return {etag, readICalendar(data, m_zone), data};
    }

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
    std::string m_zone;
    std::map<std::string, Fetched> m_listed;
};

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
    ProviderCalendar(LeaseOnDemand &database, std::string connectionId, std::string origin, std::string provider,
                     const std::string &calendarId, nlohmann::json tokens)
        : m_database(database)
        , m_connectionId(std::move(connectionId))
        , m_origin(std::move(origin))
        , m_provider(std::move(provider))
        , m_eventsPath("/v1/calendars/" + calendarId + "/events")
        , m_tokens(std::move(tokens))
    {}

    // The provider's list always carries the events, a page at a time: "nextPageToken" names the
    // next page.
    std::optional<std::map<std::string, std::string>> list(bool) override
    {
        std::map<std::string, std::string> remote;
        m_listed.clear();
        std::string pageToken;
        for (int pages = 0;; ++pages) {
            // A provider that never stops paging is answering wrongly.
            if (pages == kMostListPages) {
                error = "invalid_answer";
                return std::nullopt;
            }
            const ProviderReply reply =
                send("GET",
                     pageToken.empty() ? m_eventsPath
                                       : m_eventsPath + "?pageToken=" + httplib::detail::encode_query_param(pageToken),
                     {});
            if (reply.status != 200) {
                error = errorFor(reply.status);
                return std::nullopt;
            }
            const auto events = readProviderEventList(reply.body, &pageToken);
            if (!events) {
                error = "invalid_answer";
                return std::nullopt;
            }
            for (const ProviderEvent &item : *events) {
                remote[item.id] = item.etag;
                m_listed[item.id] = fetched(item.etag, item.event);
            }
            if (pageToken.empty())
                return remote;
        }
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
            const auto item = reply.status == 200 ? readProviderEvent(reply.body, false) : std::nullopt;
            if (item)
                out[id] = fetched(item->etag, item->event);
        }
        return out;
    }

    Written create(const Entry &entry) override
    {
        nlohmann::json event = entry.event;
        if (event.is_object())
            event.erase("deleted");
        return written(send("POST", m_eventsPath, jsonText(event)));
    }

    Written update(const std::string &id, const Link &link, const Entry &entry, const std::string &copy) override
    {
        const nlohmann::json event =
            mergeEventMap(nlohmann::json::parse(copy.empty() ? "null" : copy, nullptr, false), entry.event);
        return written(send("PUT", m_eventsPath + "/" + id, jsonText(event), {{"If-Match", link.etag}}));
    }

    int remove(const std::string &id, const std::string &etag) override
    {
        return send("DELETE", m_eventsPath + "/" + id, {}, {{"If-Match", etag}}).status;
    }

private:
    static Fetched fetched(const std::string &etag, const nlohmann::json &event)
    {
        return {etag, readEventMap(event), event.is_object() ? jsonText(event) : std::string()};
    }

    static Written written(const ProviderReply &reply)
    {
        const auto answer = succeeded(reply.status) ? readProviderEvent(reply.body, true) : std::nullopt;
        if (!answer)
            return {succeeded(reply.status) ? 502 : reply.status, {}, {}, {}};
        return {reply.status, answer->id, answer->etag, answer->event.is_object() ? jsonText(answer->event) : std::string()};
    }

    // Every call to the provider waits without a database connection: a refresh took one again.
    ProviderReply request(const std::string &method, const std::string &path, const std::string &body,
                          const std::string &contentType, const std::string &bearer,
                          const std::map<std::string, std::string> &headers = {})
    {
        m_database.release();
        return providerRequest(m_origin, method, path, body, contentType, bearer, headers);
    }

    // One call with the access token: refreshed first when it ran out, and once more when refused.
    ProviderReply send(const std::string &method, const std::string &path, const std::string &body,
                       const std::map<std::string, std::string> &headers = {})
    {
        if (integerIn(m_tokens, "expires_at", 0) <= nowSeconds() + 60) {
            if (const int status = refresh(); status != 200)
                return {status, {}};
        }
        ProviderReply reply = request(method, path, body, "application/json",
                                              textIn(m_tokens, "access_token"), headers);
        if (reply.status == 401 && !m_refreshed) {
            if (const int status = refresh(); status != 200)
                return {status, {}};
            reply = request(method, path, body, "application/json", textIn(m_tokens, "access_token"),
                                    headers);
        }
        return reply;
    }

    // 200 with new tokens sealed; 401 when the provider refused the refresh token.
    int refresh()
    {
        m_refreshed = true;
        const ProviderReply reply =
            request("POST", "/oauth/" + m_provider + "/token",
                            "grant_type=refresh_token&client_id=" + std::string(kCalendarOAuthClientId) + "&refresh_token="
                                + httplib::detail::encode_query_param(textIn(m_tokens, "refresh_token")),
                            "application/x-www-form-urlencoded", {});
        if (reply.status == 400 || reply.status == 401)
            return 401;
        const auto tokens = readTokenAnswer(nlohmann::json::parse(reply.body, nullptr, false));
        if (reply.status != 200 || !tokens)
            return reply.status == 200 ? 502 : reply.status;
        m_tokens["access_token"] = tokens->access;
        if (!tokens->refresh.empty())
            m_tokens["refresh_token"] = tokens->refresh;
        m_tokens["expires_at"] = nowSeconds() + tokens->lifetime;
        pgExec(m_database.get(),
               "update public.calendar_connection_secrets set sealed = $2, updated_at = now()"
               " where connection_id = $1::uuid",
               {m_connectionId, sealCalendarSecret(jsonText(m_tokens), m_connectionId)});
        return 200;
    }

    LeaseOnDemand &m_database;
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
               {connectionId, sealCalendarSecret(jsonText(secret), connectionId)});
    return secret;
}

// One cycle of a connection, over the protocol of its provider; times without zone are read in
// `zone`.
Cycle runConnection(LeaseOnDemand &database, const std::string &connectionId, const std::string &companyId,
                    const std::string &provider, const std::string &calendarRef, const std::string &zone,
                    Clock::time_point deadline)
{
    const CalendarSettings settings = calendarSettings();
    const auto secret = connectionSecret(database.get(), connectionId);
    if (!secret)
        return {0, false, "configuration", 0};
    if (provider == "nextcloud" || provider == "icloud") {
        const auto address = parseHttpsAddress(calendarRef);
        if (!address)
            return {0, false, "configuration", 0};
        // A name's resolution may wait on the network too.
        database.release();
        const auto pinned = resolveCalendarHost(*address, settings.allowHosts);
        if (!pinned)
            return {0, false, "unreachable", 0};
        DavCalendar remote(*address, *pinned, settings, *secret, zone);
        return SyncCycle(database, connectionId, companyId, deadline, remote).run();
    }
    const auto origin = settings.oauthOrigins.find(provider);
    if (origin == settings.oauthOrigins.end())
        return {0, false, "configuration", 0};
    ProviderCalendar remote(database, connectionId, origin->second, provider, calendarRef, *secret);
    return SyncCycle(database, connectionId, companyId, deadline, remote).run();
}

// One connection's part of a call: its error ("pending" is none) and the entries it refused.
struct ConnectionOutcome
{
    std::string id;
    std::string name;
    std::string error; // empty: none
    int failed = 0;
};

struct CompanyOutcome
{
    bool pending = false;
    long long skipped = 0;
    std::vector<ConnectionOutcome> connections;

    bool failed() const
    {
        return std::any_of(connections.begin(), connections.end(),
                           [](const ConnectionOutcome &one) { return !one.error.empty(); });
    }
};

// The zone the company reads times without zone in.
std::string companyZone(PGconn *db, const std::string &companyId)
{
    const PgResult zone =
        pgExec(db, "select coalesce(time_zone, '') from public.companies where id = $1::uuid", {companyId});
    const std::string named = pgValue(zone, 0, 0).value_or("");
    return named.empty() ? std::string(kDefaultCalendarZone) : named;
}

// One cycle of each of the company's linked calendars whose synchronisation is on, each under its
// lease, until `deadline`. The database connection is taken for each step and handed back around
// every remote call; the caller holds the company's place for remote work. Whatever fails in one
// connection's cycle is that connection's error: its lease is freed and the next connection still runs.
CompanyOutcome syncCompany(LeaseOnDemand &database, const std::string &companyId, Clock::time_point deadline)
{
    const PgResult connections = pgExec(database.get(),
                                        "select id::text, provider, calendar_ref, coalesce(calendar_name, '')"
                                        " from public.calendar_connections"
                                        " where company_id = $1::uuid and sync_enabled order by created_at, id",
                                        {companyId});
    const std::string zone = companyZone(database.get(), companyId);
    CompanyOutcome outcome;
    for (int row = 0; row < PQntuples(connections.get()); ++row) {
        const std::string id = pgValue(connections, row, 0).value_or("");
        const std::string provider = pgValue(connections, row, 1).value_or("");
        if (Clock::now() > deadline) {
            outcome.pending = true;
            break;
        }
        const PgResult leased =
            pgExec(database.get(),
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
            cycle = runConnection(database, id, companyId, provider, pgValue(connections, row, 2).value_or(""), zone,
                                  deadline);
        } catch (const PgError &error) {
            std::cerr << "calendar synchronisation of " << id << ": " << error.what() << '\n';
            cycle = {};
            cycle.error = "database";
        } catch (const std::exception &error) {
            std::cerr << "calendar synchronisation of " << id << ": " << error.what() << '\n';
            cycle = {};
            cycle.error = "internal_error";
        }
        outcome.skipped += cycle.skipped;
        outcome.pending = outcome.pending || cycle.pending;
        outcome.connections.push_back({id, pgValue(connections, row, 3).value_or(""), cycle.error, cycle.failed});
        pgExec(database.get(),
               "update public.calendar_connections set sync_lease_until = null, last_error = $2::text,"
               " last_synced_at = case when $2::text is null then now() else last_synced_at end where id = $1::uuid",
               {id, !cycle.error.empty() ? Param(cycle.error)
                    : cycle.pending      ? Param("pending")
                                         : Param()});
    }
    return outcome;
}

// An immediate synchronisation of the company's shared appointments with its linked calendars
// whose synchronisation is on, asked by an owner or administrator. One cycle per connection at a
// time: a connection another cycle holds, or a call past its time, answers "pending"; the periodic
// cycle goes on with it. A calendar whose cycle failed, or refused an entry, makes the answer a
// failure (502, "error"), with each calendar's outcome under "connections".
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

    try {
        PGconn *db = context.service();
        pgCommand(db, "BEGIN");
        // The caller's claims are set on this connection: the role check sees the caller's device too.
        const PgResult allowed =
            pgExec(db, "select public.has_company_role($1::uuid, array['owner', 'admin'])::text", {*companyId});
        pgCommand(db, "ROLLBACK");
        if (pgValue(allowed, 0, 0).value_or("false") != "true")
            return teamFunctionError(403, "Accesso negato.");
        // A turn may take a while to come: no connection is held meanwhile.
        context.releaseService();
        SlowWorkGate::Refused refused;
        auto place = context.server.remoteCalls.enter(*companyId, refused);
        if (!place)
            return slowWorkRefusal(refused, "busy");
        const CompanyOutcome outcome = syncCompany(context.database, *companyId, Clock::now() + kCallBudget);
        place.reset();
        const PgResult open =
            pgExec(context.service(), "select count(*)::text from public.calendar_conflicts where company_id = $1::uuid",
                   {*companyId});
        const long long conflicts = std::stoll(pgValue(open, 0, 0).value_or("0"));
        nlohmann::json linked = nlohmann::json::array();
        for (const ConnectionOutcome &one : outcome.connections)
            linked.push_back({{"id", one.id},
                              {"calendar_name", one.name},
                              {"error", one.error.empty() ? nlohmann::json() : nlohmann::json(one.error)},
                              {"failed", one.failed}});
        const bool failed = outcome.failed();
        return {failed ? 502 : 200, jsonText(nlohmann::json{{"pending", outcome.pending},
                                                            {"conflicts", conflicts},
                                                            {"skipped", outcome.skipped},
                                                            {"connections", linked},
                                                            {"error", failed ? nlohmann::json("sync_failed")
                                                                             : nlohmann::json()}})};
    } catch (const PgError &error) {
        context.releaseService();
        return teamFunctionError(teamFunctionStatus(error), error.what());
    } catch (const std::exception &error) {
        std::cerr << "calendar-sync: " << error.what() << '\n';
        return teamFunctionError(500, "sync_failed");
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

void startPeriodicCalendarSync(ServerContext &context, int intervalSeconds)
{
    if (intervalSeconds <= 0)
        return;
    PeriodicSync &sync = periodicSync();
    sync.thread = std::thread([&context, &sync, intervalSeconds] {
        std::set<std::string> owed;
        for (;;) {
            {
                std::unique_lock lock(sync.mutex);
                if (sync.wake.wait_for(lock, std::chrono::seconds(intervalSeconds), [&sync] { return sync.stopping; }))
                    return;
            }
            // A connection only for each step: a pass over every company waits on their servers.
            std::vector<std::string> companies;
            try {
                LeaseOnDemand database(context.pool);
                const PgResult due = pgExec(database.get(), "select distinct company_id::text from"
                                                            " public.calendar_connections where sync_enabled");
                for (int row = 0; row < PQntuples(due.get()); ++row)
                    companies.push_back(pgValue(due, row, 0).value_or(""));
            } catch (const std::exception &error) {
                std::cerr << "calendar synchronisation: " << error.what() << '\n';
                continue;
            }
            // Companies the last pass could not serve go first in this one.
            std::stable_partition(companies.begin(), companies.end(),
                                  [&owed](const std::string &company) { return owed.count(company) > 0; });
            owed.clear();
            // One company's failure leaves the others of the pass their cycle.
            for (const std::string &company : companies) {
                // Within the same places as the functions, waiting for its turn as a request
                // would (the company's own place included, not counted in its hour): one whose turn
                // does not come in time is owed one and goes first next pass.
                SlowWorkGate::Refused refused;
                const auto place = context.remoteCalls.enter(company, refused, SlowWorkGate::Asker::Backend,
                                                             std::chrono::milliseconds(kCyclePatienceMs));
                if (!place) {
                    owed.insert(company);
                    continue;
                }
                try {
                    LeaseOnDemand database(context.pool);
                    syncCompany(database, company, Clock::now() + kCallBudget);
                } catch (const std::exception &error) {
                    std::cerr << "calendar synchronisation: " << error.what() << '\n';
                }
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
