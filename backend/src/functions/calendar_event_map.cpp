#include "functions/calendar_event_map.h"

#include <regex>

namespace morvane::backend {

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
    if (found->is_number_unsigned())
        return found->get<unsigned long long>() < 1000000000000000ULL ? static_cast<long long>(found->get<unsigned long long>())
                                                                     : fallback;
    if (found->is_number_integer()) {
        const long long value = found->get<long long>();
        return value > -1000000000000000LL && value < 1000000000000000LL ? value : fallback;
    }
    const double value = found->get<double>();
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
    if (!std::regex_match(start, form) || !std::regex_match(end, form) || end <= start
        || !possibleEventTime(start, allDay) || !possibleEventTime(end, allDay))
        return std::nullopt;
    RemoteEvent remote;
    remote.event = {{"start", start}, {"end", end}, {"allDay", allDay}, {"deleted", false}};
    for (const char *key : {"title", "description", "location"})
        remote.event[key] = cutEventText(key, textIn(event, key));
    const auto recurrence = event.find("recurrence");
    remote.recurring = recurrence != event.end() && !recurrence->is_null() && !recurrence->empty();
    const auto attendees = event.find("attendees");
    remote.withAttendees = attendees != event.end() && attendees->is_array() && !attendees->empty();
    return remote;
}

nlohmann::json mergeEventMap(const nlohmann::json &copy, const nlohmann::json &event)
{
    nlohmann::json out = copy.is_object() ? copy : nlohmann::json::object();
    const auto before = readEventMap(copy);
    for (const char *key : {"title", "description", "location"})
        if (!before || textIn(event, key) != textIn(before->event, key))
            out[key] = textIn(event, key);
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

} // namespace morvane::backend
