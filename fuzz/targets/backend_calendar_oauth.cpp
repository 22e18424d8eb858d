// What an OAuth calendar provider answers besides its events: an input whose first line is
// "token" is a token answer (a code exchanged, a token refreshed), any other an account's list of
// its calendars. A token answer read grants an access token the database and the JSON writer take,
// for a lifetime of zero to a year; a list read keeps only writable calendars with such an id, and
// what it keeps fits the link's rows (a name of 300 characters at most, an account label of 320)
// and the JSON writer.
#include "fuzz_input.h"

#include "functions/calendar_event_map.h"

using namespace morvane::backend;

namespace {

std::size_t oauthCharacters(const std::string &text)
{
    std::size_t count = 0;
    for (const char byte : text)
        count += (static_cast<unsigned char>(byte) & 0xc0) != 0x80;
    return count;
}

std::string oauthShown(const nlohmann::json &value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto [first, rest] = fuzz::firstLine(fuzz::text(data, size));
    const nlohmann::json answer = nlohmann::json::parse(rest, nullptr, false);
    if (first == "token") {
        const auto tokens = readTokenAnswer(answer);
        if (!tokens)
            return 0;
        fuzz::check(!tokens->access.empty() && storableText(tokens->access) && storableText(tokens->refresh),
                    "the tokens read can be stored");
        fuzz::check(tokens->lifetime >= 0 && tokens->lifetime <= 366LL * 24 * 3600,
                    "a token lives between zero and a year", std::to_string(tokens->lifetime));
        return 0;
    }
    const auto listing = readCalendarList(answer);
    if (!listing)
        return 0;
    fuzz::check(listing->calendars.is_array() && listing->calendars.size() <= answer["calendars"].size(),
                "a listing keeps no more calendars than were listed");
    if (!storableText(listing->account) || oauthCharacters(listing->account) > 320)
        fuzz::fail("the account label fits its column", oauthShown(listing->account));
    for (const nlohmann::json &calendar : listing->calendars) {
        const std::string id = textIn(calendar, "id");
        const std::string name = textIn(calendar, "name");
        if (id.empty() || !storableText(id) || !storableText(name) || oauthCharacters(name) > 300
            || textIn(calendar, "account") != listing->account)
            fuzz::fail("a calendar kept fits the link's rows", oauthShown(calendar));
    }
    try {
        (void)listing->calendars.dump();
    } catch (const nlohmann::json::exception &) {
        fuzz::fail("the calendars kept are written as JSON", oauthShown(listing->calendars));
    }
    return 0;
}
