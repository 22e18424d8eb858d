// What a linked calendar's server answers: an input whose first line is "ical" is an iCalendar
// resource, any other a WebDAV multistatus. A resource that reads gives an event whose end follows
// its start, and that reads back the same once written.
#include "fuzz_input.h"

#include "functions/calendar_ical.h"
#include "functions/calendar_remote.h"

using namespace morvane::backend;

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
    fuzz::check(event["start"].get<std::string>() < event["end"].get<std::string>(), "the end follows the start",
                event.dump());
    const auto again = readICalendar(writeICalendar(event, "fuzz-uid"));
    fuzz::check(again.has_value(), "a written event reads back");
    for (const char *key : {"start", "end", "allDay"})
        fuzz::check(again->event[key] == event[key], "a written event keeps its times",
                    event.dump() + " / " + again->event.dump());
    return 0;
}
