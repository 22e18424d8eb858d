#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace morvane::backend {

// One event of a linked calendar, read from its iCalendar resource.
struct RemoteEvent
{
    // The shared appointments' event map: "title", "description", "location", "start", "end",
    // "allDay", "deleted" (false).
    nlohmann::json event;
    bool recurring = false;     // RRULE, RDATE, or instances beside the master
    bool withAttendees = false; // a meeting with invitees
};

// The first VEVENT of `text`; nullopt when it holds none or its times cannot be read. A timed
// event's instants are written in UTC (TZID through the resource's VTIMEZONE or the zone
// database, floating times as the server's local time); an all-day event keeps its dates, the
// end exclusive.
std::optional<RemoteEvent> readICalendar(std::string_view text);

// `text` cut, on a character boundary, to what the event map keeps under `key` ("title",
// "description" or "location").
std::string cutEventText(std::string_view key, const std::string &text);

// A VCALENDAR holding the event map as one VEVENT with `uid`: UTC instants or DATE values,
// texts escaped and lines folded by the writer.
std::string writeICalendar(const nlohmann::json &event, const std::string &uid);

} // namespace morvane::backend
