#include "functions/calendar_ical.h"

#include <libical/ical.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace morvane::backend {

namespace {

using Component = std::unique_ptr<icalcomponent, decltype(&icalcomponent_free)>;

// A malformed resource from a linked calendar is refused, never a reason for the library to abort.
const bool s_errorsNotFatal = [] {
    icalerror_set_errors_are_fatal(0);
    return true;
}();

constexpr std::size_t kTitleLimit = 300;
constexpr std::size_t kDescriptionLimit = 10000;
constexpr std::size_t kLocationLimit = 1000;

// The first `limit` characters of UTF-8 `text`, never cutting one in two.
std::string cut(const std::string &text, std::size_t limit)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) {
            if (count == limit)
                return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

std::string textProperty(icalcomponent *event, icalproperty_kind kind)
{
    icalproperty *property = icalcomponent_get_first_property(event, kind);
    const char *value = property ? icalproperty_get_value_as_string(property) : nullptr;
    if (!property || !value)
        return {};
    // The value as written is escaped; the text value is not.
    icalvalue *raw = icalproperty_get_value(property);
    const char *text = raw && icalvalue_isa(raw) == ICAL_TEXT_VALUE ? icalvalue_get_text(raw) : value;
    return text ? std::string(text) : std::string();
}

std::string utcText(time_t instant)
{
    std::tm parts{};
    gmtime_r(&instant, &parts);
    char out[96];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return out;
}

std::string dateText(const icaltimetype &time)
{
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", time.year, time.month, time.day);
    return out;
}

// The instant a DTSTART or DTEND names; nullopt when its zone is unknown.
std::optional<time_t> instantOf(icalcomponent *root, icalproperty *property, icaltimetype time)
{
    if (icaltime_is_utc(time))
        return icaltime_as_timet_with_zone(time, icaltimezone_get_utc_timezone());
    icalparameter *parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    const char *tzid = parameter ? icalparameter_get_tzid(parameter) : nullptr;
    if (!tzid) {
        // Floating: the server's local time.
        std::tm parts{};
        parts.tm_year = time.year - 1900;
        parts.tm_mon = time.month - 1;
        parts.tm_mday = time.day;
        parts.tm_hour = time.hour;
        parts.tm_min = time.minute;
        parts.tm_sec = time.second;
        parts.tm_isdst = -1;
        return std::mktime(&parts);
    }
    icaltimezone *zone = icalcomponent_get_timezone(root, tzid);
    if (!zone)
        zone = icaltimezone_get_builtin_timezone(tzid);
    if (!zone)
        return std::nullopt;
    return icaltime_as_timet_with_zone(time, zone);
}

} // namespace

std::string cutEventText(std::string_view key, const std::string &text)
{
    return cut(text, key == "title" ? kTitleLimit : key == "description" ? kDescriptionLimit : kLocationLimit);
}

std::optional<RemoteEvent> readICalendar(std::string_view text)
{
    (void)s_errorsNotFatal;
    const std::string owned(text);
    Component root(icalparser_parse_string(owned.c_str()), icalcomponent_free);
    if (!root)
        return std::nullopt;
    icalcomponent *event = icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT
                               ? root.get()
                               : icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
    if (!event)
        return std::nullopt;
    RemoteEvent remote;
    remote.recurring = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)
                       || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY)
                       || icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)
                       || (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT
                           && icalcomponent_count_components(root.get(), ICAL_VEVENT_COMPONENT) > 1);
    remote.withAttendees = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY) != nullptr;

    icalproperty *startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return std::nullopt;
    const icaltimetype start = icalproperty_get_dtstart(startProperty);
    if (icaltime_is_null_time(start) || !icaltime_is_valid_time(start))
        return std::nullopt;
    icalproperty *endProperty = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY);
    icalproperty *durationProperty = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY);
    const bool allDay = icaltime_is_date(start);
    std::string startText;
    std::string endText;
    if (allDay) {
        icaltimetype end = start;
        if (endProperty && icaltime_is_date(icalproperty_get_dtend(endProperty)))
            end = icalproperty_get_dtend(endProperty);
        else if (durationProperty)
            end = icaltime_add(start, icalproperty_get_duration(durationProperty));
        if (icaltime_compare_date_only(end, start) <= 0) {
            end = start;
            icaltime_adjust(&end, 1, 0, 0, 0);
        }
        startText = dateText(start);
        endText = dateText(end);
    } else {
        const auto from = instantOf(root.get(), startProperty, start);
        if (!from)
            return std::nullopt;
        std::optional<time_t> to;
        if (endProperty)
            to = instantOf(root.get(), endProperty, icalproperty_get_dtend(endProperty));
        else if (durationProperty)
            to = *from + icaldurationtype_as_int(icalproperty_get_duration(durationProperty));
        else
            to = *from;
        if (!to)
            return std::nullopt;
        // An event without length lasts a minute here: the appointments need an end after the start.
        if (*to <= *from)
            to = *from + 60;
        startText = utcText(*from);
        endText = utcText(*to);
    }
    std::string title = cut(textProperty(event, ICAL_SUMMARY_PROPERTY), kTitleLimit);
    const auto blank = title.find_first_not_of(" \t\r\n");
    title = blank == std::string::npos ? std::string("Appuntamento") : title.substr(blank);
    title.erase(title.find_last_not_of(" \t\r\n") + 1);
    remote.event = {{"title", title},
                    {"description", cut(textProperty(event, ICAL_DESCRIPTION_PROPERTY), kDescriptionLimit)},
                    {"location", cut(textProperty(event, ICAL_LOCATION_PROPERTY), kLocationLimit)},
                    {"start", startText},
                    {"end", endText},
                    {"allDay", allDay},
                    {"deleted", false}};
    return remote;
}

std::string writeICalendar(const nlohmann::json &event, const std::string &uid)
{
    const auto text = [&event](const char *key) {
        const auto found = event.find(key);
        return found != event.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    const bool allDay = event.value("allDay", false) == true;
    const auto timeOf = [allDay](const std::string &value) {
        icaltimetype time = icaltime_from_string(value.c_str());
        if (allDay) {
            time.is_date = 1;
            return time;
        }
        // "YYYY-MM-DDTHH:MM:SS.mmmZ": libical reads no fraction, so the seconds are taken apart.
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        if (std::sscanf(value.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
            time = icaltime_null_time();
            time.year = y;
            time.month = mo;
            time.day = d;
            time.hour = h;
            time.minute = mi;
            time.second = s;
            time = icaltime_set_timezone(&time, icaltimezone_get_utc_timezone());
        }
        return time;
    };
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT), icalcomponent_free);
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Morvane//Appuntamenti condivisi//IT"));
    icalcomponent *vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(vevent, icalproperty_new_uid(uid.c_str()));
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(icaltime_from_timet_with_zone(
                                           std::time(nullptr), 0, icaltimezone_get_utc_timezone())));
    icalcomponent_add_property(vevent, icalproperty_new_summary(text("title").c_str()));
    if (!text("description").empty())
        icalcomponent_add_property(vevent, icalproperty_new_description(text("description").c_str()));
    if (!text("location").empty())
        icalcomponent_add_property(vevent, icalproperty_new_location(text("location").c_str()));
    icalcomponent_add_property(vevent, icalproperty_new_dtstart(timeOf(text("start"))));
    icalcomponent_add_property(vevent, icalproperty_new_dtend(timeOf(text("end"))));
    icalcomponent_add_component(calendar.get(), vevent);
    char *written = icalcomponent_as_ical_string_r(calendar.get());
    std::string out = written ? written : "";
    icalmemory_free_buffer(written);
    return out;
}

} // namespace morvane::backend
