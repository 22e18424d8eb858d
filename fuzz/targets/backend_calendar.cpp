// What a linked calendar's server answers: an input whose first line is "ical" is an iCalendar
// resource (read in the company's zone the rest of that line names after a blank, else the
// default), "json" an OAuth provider's event map (and token answer), any other a WebDAV
// multistatus. A resource that reads gives an event whose end follows
// its start, whose texts the database and the JSON writer take, and that reads back the same once
// written; written back onto the resource with another title, it keeps its times, its other texts
// and its UID, and no longer reads as cancelled.
#include "fuzz_input.h"

#include "functions/calendar_event_map.h"
#include "functions/calendar_ical.h"
#include "functions/calendar_remote.h"

using namespace morvane::backend;

namespace {

// A broken property's message only: the texts of a mutated resource need not be UTF-8, and a
// strict dump would throw where the property is being reported.
std::string shownEvent(const nlohmann::json &event)
{
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto [first, rest] = fuzz::firstLine(fuzz::text(data, size));
    if (first == "json") {
        const nlohmann::json value = nlohmann::json::parse(rest, nullptr, false);
        (void)integerIn(value, "expires_in", 3600);
        const auto read = readEventMap(value);
        if (!read)
            return 0;
        const nlohmann::json &event = read->event;
        fuzz::check(textIn(event, "start") < textIn(event, "end"), "a provider's event ends after its start");
        const auto again = readEventMap(mergeEventMap(value, event));
        fuzz::check(again.has_value() && sameEventContent(again->event, event), "a provider's event written back reads the same");
        return 0;
    }
    if (first != "ical" && !first.starts_with("ical ")) {
        (void)parseMultistatus(fuzz::text(data, size));
        return 0;
    }
    // The company's zone is whatever text it holds; an empty one reads as the default.
    const std::string zone(first.size() > 5 ? first.substr(5) : kDefaultCalendarZone);
    const auto read = readICalendar(rest, zone);
    if (!read)
        return 0;
    const nlohmann::json &event = read->event;
    fuzz::check(event["start"].is_string() && event["end"].is_string() && event["allDay"].is_boolean(),
                "an event read has its times");
    // The strict writer throws on text that is not UTF-8, as the synchronisation's stores would fail.
    try {
        (void)event.dump();
    } catch (const nlohmann::json::exception &) {
        fuzz::fail("an event read is UTF-8", shownEvent(event));
    }
    if (!(event["start"].get<std::string>() < event["end"].get<std::string>()))
        fuzz::fail("the end follows the start", shownEvent(event));
    for (const char *key : {"start", "end"})
        if (!possibleEventTime(event[key].get<std::string>(), event["allDay"].get<bool>()))
            fuzz::fail("an event read names real days", shownEvent(event));
    const auto again = readICalendar(writeICalendar(event, "fuzz-uid"));
    fuzz::check(again.has_value(), "a written event reads back");
    for (const char *key : {"start", "end", "allDay"})
        if (again->event[key] != event[key])
            fuzz::fail("a written event keeps its times", shownEvent(event) + " / " + shownEvent(again->event));

    nlohmann::json changed = event;
    changed["title"] = "Titolo cambiato";
    const auto merged = mergeICalendar(rest, changed, zone);
    fuzz::check(merged.has_value(), "a resource that reads takes a write");
    const auto back = readICalendar(*merged, zone);
    fuzz::check(back.has_value(), "a written-back resource reads");
    if (!(back->event["title"] == "Titolo cambiato" && back->uid == read->uid))
        fuzz::fail("the change is written, the UID kept", shownEvent(back->event));
    fuzz::check(!back->cancelled, "a written-back appointment is not cancelled");
    for (const char *key : {"start", "end", "allDay", "description", "location"})
        if (back->event[key] != event[key])
            fuzz::fail("a written-back resource keeps what did not change",
                       shownEvent(event) + " / " + shownEvent(back->event));
    return 0;
}
