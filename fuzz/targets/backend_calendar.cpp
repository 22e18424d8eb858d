// What a linked calendar's server answers: an input whose first line is "ical" is an iCalendar
// resource, any other a WebDAV multistatus. A resource that reads gives an event whose end follows
// its start, and that reads back the same once written.
#include "fuzz_input.h"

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
    if (first != "ical") {
        (void)parseMultistatus(fuzz::text(data, size));
        return 0;
    }
    const auto read = readICalendar(rest);
    if (!read)
        return 0;
    const nlohmann::json &event = read->event;
    fuzz::check(event["start"].is_string() && event["end"].is_string() && event["allDay"].is_boolean(),
                "an event read has its times");
    if (!(event["start"].get<std::string>() < event["end"].get<std::string>()))
        fuzz::fail("the end follows the start", shownEvent(event));
    const auto again = readICalendar(writeICalendar(event, "fuzz-uid"));
    fuzz::check(again.has_value(), "a written event reads back");
    for (const char *key : {"start", "end", "allDay"})
        if (again->event[key] != event[key])
            fuzz::fail("a written event keeps its times", shownEvent(event) + " / " + shownEvent(again->event));
    return 0;
}
