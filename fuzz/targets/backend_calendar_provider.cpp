// What an OAuth provider's calendar API answers the synchronisation: the list of events, one event
// read alone, and the answer to a write. Every id and ETag taken in is text the links can store
// and match again; an event map that reads ends after its start.
#include "fuzz_input.h"

#include "functions/calendar_event_map.h"

using namespace morvane::backend;

namespace {

void checkEvent(const ProviderEvent &item)
{
    fuzz::check(storableText(item.id) && storableText(item.etag), "an id and an ETag taken in can be stored");
    if (const auto read = readEventMap(item.event))
        fuzz::check(textIn(read->event, "start") < textIn(read->event, "end"), "a listed event ends after its start");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view body = fuzz::text(data, size);
    if (const auto events = readProviderEventList(body))
        for (const ProviderEvent &item : *events)
            checkEvent(item);
    for (const bool withId : {false, true})
        if (const auto item = readProviderEvent(body, withId))
            checkEvent(*item);
    return 0;
}
