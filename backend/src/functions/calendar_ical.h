#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace morvane::backend {

// The zone a time without one is read in when the company names none.
inline constexpr std::string_view kDefaultCalendarZone = "Europe/Rome";

// One event of a linked calendar, read from its iCalendar resource.
struct RemoteEvent
{
    // The shared appointments' event map: "title", "description", "location", "start", "end",
    // "allDay", "deleted" (false).
    nlohmann::json event;
    bool recurring = false;     // RRULE, RDATE, or instances beside the master
    bool withAttendees = false; // a meeting with invitees
    bool cancelled = false;     // STATUS:CANCELLED on the event itself (not on one instance of it)
    std::string uid;            // the event's UID there; empty when it has none
};

// The first VEVENT of `text` (a VCALENDAR, or a bare VEVENT); nullopt when it holds none, when
// its times cannot be read or name an impossible date, when the resource is not UTF-8 once its
// folded lines are joined (nothing of it could be stored), or when the iCalendar library's writing
// of it is not (a write-back would break what nobody changed). A timed event's instants are
// written in UTC: a TZID through the resource's VTIMEZONE (refused past kZoneChangesLimit, see
// there) or the zone database, a time without zone in `floatingZone` (RFC 5545 §3.3.5 for a local
// time that falls in a change of offset: the offset before a gap, the first of two occurrences);
// an all-day event keeps its dates, the end exclusive.
std::optional<RemoteEvent> readICalendar(std::string_view text, std::string_view floatingZone = kDefaultCalendarZone);

// The zone changes a resource's own VTIMEZONE may cost: the iCalendar library works out every change
// from each rule's start up to the year it is asked about (up to 2404 here), on every read. Each
// STANDARD or DAYLIGHT counts one, each RDATE one, each RRULE one a year it recurs in; an RRULE
// recurs yearly, on one day of one month (BYMONTH with one BYDAY, one BYMONTHDAY or the seven days
// holding one weekday; a BYHOUR, BYMINUTE, BYSECOND or BYSETPOS of one value), as every zone's
// rules do. A zone past it makes the event unreadable.
inline constexpr int kZoneChangesLimit = 4096;

// The first `limit` characters of UTF-8 `text`, never cutting one in two.
std::string cutCharacters(const std::string &text, std::size_t limit);
// True for what PostgreSQL's text and the JSON writer take: well-formed UTF-8 without NUL, a CR
// only before a line feed.
bool storableText(std::string_view text);

// `text` cut, on a character boundary, to what the event map keeps under `key` ("title",
// "description" or "location").
std::string cutEventText(std::string_view key, const std::string &text);

// True for a date ("YYYY-MM-DD", `allDay`) or a UTC instant ("YYYY-MM-DDTHH:MM:SS.mmmZ", its
// fraction of any length) of the event map that names a real day and time in years 1 to 3000
// (the iCalendar library writes no later one).
bool possibleEventTime(const std::string &value, bool allDay);

// True when two event maps hold the same title, description, location, times and all-day flag.
bool sameEventContent(const nlohmann::json &a, const nlohmann::json &b);

// A VCALENDAR holding the event map as one VEVENT with `uid`: UTC instants or DATE values,
// texts escaped and lines folded by the writer.
std::string writeICalendar(const nlohmann::json &event, const std::string &uid);

// The server's copy `copy` (a resource readICalendar reads) with the event map written onto its
// first VEVENT: only what differs from what the copy reads as is replaced (a title, description or
// location cut on reading stays whole while unchanged; changed times keep the copy's zone where it
// is known; a changed description drops the copy's X-ALT-DESC, a changed location its GEO and
// X-APPLE-STRUCTURED-LOCATION, which would show the old text; a STATUS:CANCELLED goes, the
// appointment being there), everything else of the copy stays, SEQUENCE steps and LAST-MODIFIED
// and DTSTAMP are now. nullopt when the copy does not read or what would be written is not
// storable text.
std::optional<std::string> mergeICalendar(std::string_view copy, const nlohmann::json &event,
                                          std::string_view floatingZone = kDefaultCalendarZone);

} // namespace morvane::backend
