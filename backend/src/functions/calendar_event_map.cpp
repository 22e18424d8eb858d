/*
 * Turns a calendar provider's JSON into checked values and puts an appointment's changes back onto
 * the provider's own copy. The typed reads at the bottom give a default for a missing or mistyped
 * key, and the readers above them decide whether that default drops one entry or refuses the whole
 * answer. Events take two steps: the body's readers check only id and ETag and hand on the event
 * map as it came, and readEventMap checks its content. mergeEventMap runs that same check on the
 * copy, so both sides are compared in the appointments' form.
 */
#include "functions/calendar_event_map.h"

#include <regex>

namespace morvane::backend {

namespace {

constexpr std::size_t kCalendarNameLimit = 300;
constexpr std::size_t kAccountLabelLimit = 320;
// 366 days, 31,622,400 seconds, so a full leap year still passes.
constexpr long long kLongestTokenLifetime = 366LL * 24 * 3600;

// A text of a provider's answer as a row keeps it: missing when PostgreSQL would refuse it.
std::string storedTextIn(const nlohmann::json &object, const char *key, std::size_t limit)
{
    const std::string text = textIn(object, key);
    // The whole text is tested before the cut, so a NUL beyond the limit still empties it.
    return storableText(text) ? cutCharacters(text, limit) : std::string();
}

} // namespace

std::string textIn(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool isTrueIn(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return false;
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

long long integerIn(const nlohmann::json &object, const char *key, long long fallback)
{
    if (!object.is_object())
        return fallback;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return fallback;
    // Tested before the signed case because is_number_integer is true for unsigned values too:
    // 18446744073709551615 read as long long would become -1 and pass the range check.
    if (found->is_number_unsigned())
        return found->get<unsigned long long>() < 1000000000000000ULL ? static_cast<long long>(found->get<unsigned long long>())
                                                                     : fallback;
    if (found->is_number_integer()) {
        const long long value = found->get<long long>();
        return value > -1000000000000000LL && value < 1000000000000000LL ? value : fallback;
    }
    const double value = found->get<double>();
    // The range test has to come before the cast, which is undefined for a double that long long
    // cannot hold; NaN fails both comparisons and gives the fallback. Fractions are dropped toward
    // zero: 3599.9 gives 3599.
    return value > -1e15 && value < 1e15 ? static_cast<long long>(value) : fallback;
}

std::optional<RemoteEvent> readEventMap(const nlohmann::json &event)
{
    static const std::regex date(R"(\d{4}-\d{2}-\d{2})");
    static const std::regex instant(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?Z)");
    if (!event.is_object())
        return std::nullopt;
    const bool allDay = isTrueIn(event, "allDay");
    const std::regex &form = allDay ? date : instant;
    const std::string start = textIn(event, "start");
    const std::string end = textIn(event, "end");
    // The patterns check only the shape, so 2024-02-30 matches and possibleEventTime refuses it.
    // Their zero-padded fields run from year to second, which lets a plain text comparison put the
    // end after the start. An all-day event from 2024-03-01 to 2024-03-01 is refused: its end must
    // be a later day.
    if (!std::regex_match(start, form) || !std::regex_match(end, form) || end <= start
        || !possibleEventTime(start, allDay) || !possibleEventTime(end, allDay))
        return std::nullopt;
    RemoteEvent remote;
    remote.event = {{"start", start}, {"end", end}, {"allDay", allDay}, {"deleted", false}};
    for (const char *key : {"title", "description", "location"}) {
        // As an unreadable CalDAV resource: a text the database would refuse (a NUL) is not taken in.
        const std::string text = textIn(event, key);
        if (!storableText(text))
            return std::nullopt;
        remote.event[key] = cutEventText(key, text);
    }
    const auto recurrence = event.find("recurrence");
    // The JSON library calls only null, [] and {} empty, so a recurrence of any other type counts
    // as recurring, while attendees count only as a filled array.
    remote.recurring = recurrence != event.end() && !recurrence->is_null() && !recurrence->empty();
    const auto attendees = event.find("attendees");
    remote.withAttendees = attendees != event.end() && attendees->is_array() && !attendees->empty();
    return remote;
}

nlohmann::json mergeEventMap(const nlohmann::json &copy, const nlohmann::json &event)
{
    nlohmann::json out = copy.is_object() ? copy : nlohmann::json::object();
    // Holds the copy's texts already cut. A 400-character title there compares as its first 300,
    // so an appointment still holding those 300 leaves the long one in place. When the copy cannot
    // be read, every field below is written.
    const auto before = readEventMap(copy);
    for (const char *key : {"title", "description", "location"})
        if (!before || textIn(event, key) != textIn(before->event, key))
            out[key] = textIn(event, key);
    // The three go together, since allDay decides which form start and end must have.
    if (!before || textIn(event, "start") != textIn(before->event, "start")
        || textIn(event, "end") != textIn(before->event, "end")
        || isTrueIn(event, "allDay") != isTrueIn(before->event, "allDay")) {
        out["start"] = textIn(event, "start");
        out["end"] = textIn(event, "end");
        out["allDay"] = isTrueIn(event, "allDay");
    }
    out.erase("deleted");
    return out;
}

std::optional<ProviderTokens> readTokenAnswer(const nlohmann::json &answer)
{
    ProviderTokens tokens;
    tokens.access = textIn(answer, "access_token");
    if (tokens.access.empty() || !storableText(tokens.access))
        return std::nullopt;
    tokens.refresh = textIn(answer, "refresh_token");
    // An unusable refresh token counts as one not sent; the access token is still granted.
    if (!storableText(tokens.refresh))
        tokens.refresh.clear();
    tokens.lifetime = integerIn(answer, "expires_in", 3600);
    // Out of range means the default hour, not the nearest bound: 40,000,000 becomes 3600. Zero is
    // kept.
    if (tokens.lifetime < 0 || tokens.lifetime > kLongestTokenLifetime)
        tokens.lifetime = 3600;
    return tokens;
}

std::optional<ProviderCalendars> readCalendarList(const nlohmann::json &answer)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto list = answer.find("calendars");
    if (list == answer.end() || !list->is_array())
        return std::nullopt;
    ProviderCalendars read;
    read.account = storedTextIn(answer, "account", kAccountLabelLimit);
    for (const nlohmann::json &calendar : *list) {
        const std::string id = textIn(calendar, "id");
        // An id is skipped rather than cut, unlike the name, as a shortened id would no longer
        // match the provider's. An entry that is no object reads as having no id.
        if (id.empty() || !storableText(id) || !isTrueIn(calendar, "writable"))
            continue;
        read.calendars.push_back(
            {{"id", id}, {"name", storedTextIn(calendar, "name", kCalendarNameLimit)}, {"account", read.account}});
    }
    return read;
}

namespace {

// An id or ETag goes into the links' text columns and is matched against the next list: one the
// database would refuse or cut (a NUL) would break the cycle or never match again.
std::optional<ProviderEvent> providerEventOf(nlohmann::json &item, bool withId)
{
    // The object test must come first: operator[] throws on an array or a text. On an object it
    // adds a null for a missing key, so `item` may gain keys here.
    if (!item.is_object() || !item["etag"].is_string() || (withId && !item["id"].is_string()))
        return std::nullopt;
    ProviderEvent read{withId ? item["id"].get<std::string>() : std::string(), item["etag"].get<std::string>(),
                       item["event"]};
    if (!storableText(read.id) || !storableText(read.etag))
        return std::nullopt;
    return read;
}

} // namespace

std::optional<std::vector<ProviderEvent>> readProviderEventList(std::string_view body, std::string *nextPageToken)
{
    // Not const: a provider's answer may lack any key, and only the non-const operator[] gives
    // null for a missing one (the const one reads freed memory).
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    // With exceptions off, a malformed body parses to a discarded value, which is no object and so
    // ends here too.
    if (!answer.is_object() || !answer["events"].is_array())
        return std::nullopt;
    std::vector<ProviderEvent> events;
    for (nlohmann::json &item : answer["events"])
        if (auto read = providerEventOf(item, true))
            events.push_back(std::move(*read));
    // Reached only on success: after nullopt the caller's string still holds its earlier value.
    if (nextPageToken)
        *nextPageToken = answer["nextPageToken"].is_string() ? answer["nextPageToken"].get<std::string>() : std::string();
    return events;
}

std::optional<ProviderEvent> readProviderEvent(std::string_view body, bool withId)
{
    nlohmann::json item = nlohmann::json::parse(body, nullptr, false);
    return providerEventOf(item, withId);
}

} // namespace morvane::backend
