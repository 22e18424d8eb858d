#include "functions/calendar_ical.h"
#include "functions/calendar_event_map.h"

#include "safe_text.h"

#include <libical/ical.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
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
// The library writes no date-time past this year (it writes zeros instead).
constexpr int kLastYear = 3000;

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

// What PostgreSQL's text and the JSON writer take (well-formed UTF-8 without NUL), with lines
// that end as lines: a CR alone inside a value is read as one thing and written back as another.
bool storable(std::string_view text)
{
    for (std::size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1))
        if (at + 1 < text.size() && text[at + 1] != '\n')
            return false;
    return text.find('\0') == std::string_view::npos && morvane::safe::utf16Length(text).has_value();
}

// The content lines joined where RFC 5545 §3.1 folds them (a line break and one blank or tab), before
// anything reads the bytes: a writer may fold inside a multi-byte character, which is whole again
// once joined. The library also ends a line at a line feed alone and folds after one alike.
std::string unfolded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t lineEnd = text.compare(i, 2, "\r\n") == 0 ? 2 : text[i] == '\n' ? 1 : 0;
        if (lineEnd && i + lineEnd < text.size() && (text[i + lineEnd] == ' ' || text[i + lineEnd] == '\t')) {
            i += lineEnd;
            continue;
        }
        out += text[i];
    }
    return out;
}

// A text as it reads again once the library wrote it: the library drops backspace, form feed and
// carriage return (an escaped "\r" too), and its reader drops blanks and tabs at either end (an
// escape such as "\q" reads as a blank), so they are not kept when read either (a UID that changed
// when written would lose its link).
std::string asWritten(std::string text)
{
    std::erase_if(text, [](char c) { return c == '\b' || c == '\f' || c == '\r'; });
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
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
    return text ? asWritten(text) : std::string();
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// A date the appointments can hold and the library can write back: years 1 to 3000, a real month
// and day, and for a date-time a real time of day. The library keeps what it parsed unchecked and
// normalises it later, so "month 41" would become a date years away.
bool possible(const icaltimetype &time)
{
    if (time.year < 1 || time.year > kLastYear || time.month < 1 || time.month > 12 || time.day < 1
        || time.day > daysInMonth(time.year, time.month))
        return false;
    return time.is_date || (time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59
                            && time.second >= 0 && time.second <= 59);
}

// Seconds since the epoch of a civil date and time read as UTC (proleptic Gregorian).
long long civilSeconds(int year, int month, int day, int hour, int minute, int second)
{
    const long long y = month <= 2 ? year - 1 : year;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = era * 146097 + doe - 719468;
    return days * 86400 + hour * 3600LL + minute * 60LL + second;
}

long long civilSeconds(const icaltimetype &time)
{
    return civilSeconds(time.year, time.month, time.day, time.is_date ? 0 : time.hour, time.is_date ? 0 : time.minute,
                        time.is_date ? 0 : time.second);
}

// The library works a zone's changes out year by year up to 2582 and, past it, works them out
// again on every call and answers without summer time. Four hundred Gregorian years repeat the
// calendar day for day, so an instant from 2400 on is read that many years earlier, where the
// zone's yearly rules give the same offset.
constexpr long long kGregorianCycle = 146097LL * 86400;
constexpr long long kZoneYearsEnd = 13569465600LL; // 2400-01-01T00:00:00Z

// Seconds east of UTC that `zone` keeps at the instant `utc`.
int offsetAt(icaltimezone *zone, long long utc)
{
    while (utc >= kZoneYearsEnd)
        utc -= kGregorianCycle;
    icaltimetype at = icaltime_from_timet_with_zone(time_t(utc), 0, icaltimezone_get_utc_timezone());
    int daylight = 0;
    return icaltimezone_get_utc_offset_of_utc_time(zone, &at, &daylight);
}

// The instant of the local time `time` in `zone`, as RFC 5545 §3.3.5 reads it: of two occurrences
// (the hour given back in autumn) the first; in a gap (the hour skipped in spring) the offset
// before it. Offsets change at most once around a day, so the ones a day either side are the
// candidates.
long long localInstant(icaltimezone *zone, const icaltimetype &time)
{
    const long long asUtc = civilSeconds(time);
    const int before = offsetAt(zone, asUtc - 86400);
    const int after = offsetAt(zone, asUtc + 86400);
    std::optional<long long> first;
    for (const int offset : {before, after}) {
        const long long candidate = asUtc - offset;
        if (offsetAt(zone, candidate) == offset && (!first || candidate < *first))
            first = candidate;
    }
    return first ? *first : asUtc - before;
}

icaltimezone *zoneNamed(std::string_view name)
{
    const std::string owned(name);
    return owned.empty() ? nullptr : icaltimezone_get_builtin_timezone(owned.c_str());
}

// The last year the library works a zone's changes out to here: offsetAt reads no instant past
// 2400, and the library goes five years past the one asked.
constexpr int kZoneLastYear = 2404;

std::size_t listLength(const short *values, std::size_t capacity)
{
    std::size_t length = 0;
    while (length < capacity && values[length] != ICAL_RECURRENCE_ARRAY_MAX)
        ++length;
    return length;
}

// A day of month `month` has in every year: 1 to 28 (29 to 31 for the months that always hold
// them), or counted from the end alike.
bool everyYearDay(int day, int month)
{
    static constexpr int least[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day != 0 && std::abs(day) <= least[month - 1];
}

// The changes an observance's RRULE adds, when it is a zone's kind of rule: yearly, on one day of
// one month; nullopt for any other (the library would work out every instance, from the rule's
// start, of a rule recurring hourly or on every day of a year).
std::optional<long long> yearlyChanges(const icalrecurrencetype &rule, const icaltimetype &start)
{
    if (rule.freq != ICAL_YEARLY_RECURRENCE || rule.interval < 1 || (rule.rscale && *rule.rscale)
        || listLength(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) || listLength(rule.by_week_no, ICAL_BY_WEEKNO_SIZE))
        return std::nullopt;
    for (const auto &[values, capacity] : {std::pair{rule.by_second, std::size_t(ICAL_BY_SECOND_SIZE)},
                                           std::pair{rule.by_minute, std::size_t(ICAL_BY_MINUTE_SIZE)},
                                           std::pair{rule.by_hour, std::size_t(ICAL_BY_HOUR_SIZE)},
                                           std::pair{rule.by_set_pos, std::size_t(ICAL_BY_SETPOS_SIZE)}})
        if (listLength(values, capacity) > 1)
            return std::nullopt;
    const std::size_t months = listLength(rule.by_month, ICAL_BY_MONTH_SIZE);
    const std::size_t days = listLength(rule.by_day, ICAL_BY_DAY_SIZE);
    const std::size_t monthDays = listLength(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    if (months > 1 || ((days || monthDays) && !months))
        return std::nullopt;
    if (months) {
        const int month = icalrecurrencetype_month_month(rule.by_month[0]);
        if (month < 1 || month > 12 || icalrecurrencetype_month_is_leap(rule.by_month[0]))
            return std::nullopt;
        const int position = days ? icalrecurrencetype_day_position(rule.by_day[0]) : 0;
        const bool setPosition = listLength(rule.by_set_pos, ICAL_BY_SETPOS_SIZE) > 0;
        if (days > 1 || std::abs(position) > 5 || (position && (monthDays || setPosition)))
            return std::nullopt;
        // A weekday alone recurs on four or five days a month: a position (one a month has in some
        // years, else the library looks for one far ahead) picks one of them, or seven days in a
        // row, each a day the month always holds, hold it once.
        if (days && !position && !setPosition && monthDays != 7)
            return std::nullopt;
        if (monthDays && monthDays != 1 && !(monthDays == 7 && days))
            return std::nullopt;
        for (std::size_t i = 0; i < monthDays; ++i)
            if (!everyYearDay(rule.by_month_day[i], month)
                || (i > 0 && rule.by_month_day[i] != rule.by_month_day[i - 1] + 1))
                return std::nullopt;
    }
    const int last = icaltime_is_null_time(rule.until) ? kZoneLastYear : std::min(rule.until.year, kZoneLastYear);
    long long years = std::max(0, last - start.year + 1);
    years = (years + rule.interval - 1) / rule.interval;
    return rule.count > 0 ? std::min<long long>(years, rule.count) : years;
}

// True when an observance's offsets are ones RFC 5545 can write (under 24 hours either way): the
// library reads "+5340" as 53 hours and 40 minutes, and a time read through such a zone does not
// come back the same once written.
bool writableOffsets(icalcomponent *observance)
{
    constexpr int kDay = 24 * 3600;
    for (const icalproperty_kind kind : {ICAL_TZOFFSETFROM_PROPERTY, ICAL_TZOFFSETTO_PROPERTY})
        for (icalproperty *offset = icalcomponent_get_first_property(observance, kind); offset;
             offset = icalcomponent_get_next_property(observance, kind)) {
            const int seconds =
                kind == ICAL_TZOFFSETFROM_PROPERTY ? icalproperty_get_tzoffsetfrom(offset) : icalproperty_get_tzoffsetto(offset);
            if (seconds <= -kDay || seconds >= kDay)
                return false;
        }
    return true;
}

// True when the changes `vtimezone` holds stay within kZoneChangesLimit and its offsets are real.
bool boundedZone(icalcomponent *vtimezone)
{
    long long changes = 0;
    for (icalcomponent *part = icalcomponent_get_first_component(vtimezone, ICAL_ANY_COMPONENT); part;
         part = icalcomponent_get_next_component(vtimezone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(part);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        if (!writableOffsets(part))
            return false;
        changes += 1 + icalcomponent_count_properties(part, ICAL_RDATE_PROPERTY);
        const icaltimetype start = icalcomponent_get_dtstart(part);
        for (icalproperty *rule = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY); rule;
             rule = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
            const auto added = yearlyChanges(icalproperty_get_rrule(rule), start);
            if (!added)
                return false;
            changes += *added;
        }
        if (changes > kZoneChangesLimit)
            return false;
    }
    return true;
}

// The zone a TZID names: the resource's own VTIMEZONE, else the zone database; nullptr for an own
// zone whose changes cost more than kZoneChangesLimit or whose offsets no writer can write (its name does not fall back on the database's
// zone: the resource means its own).
icaltimezone *zoneOf(icalcomponent *root, const char *tzid)
{
    icaltimezone *zone = icalcomponent_get_timezone(root, tzid);
    if (!zone)
        return icaltimezone_get_builtin_timezone(tzid);
    icalcomponent *definition = icaltimezone_get_component(zone);
    return definition && boundedZone(definition) ? zone : nullptr;
}

const char *tzidOf(icalproperty *property)
{
    icalparameter *parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    return parameter ? icalparameter_get_tzid(parameter) : nullptr;
}

// The instant a DTSTART or DTEND names; nullopt when its zone is unknown.
std::optional<long long> instantOf(icalcomponent *root, icalproperty *property, const icaltimetype &time,
                                   std::string_view floatingZone)
{
    if (icaltime_is_utc(time))
        return civilSeconds(time);
    const char *tzid = tzidOf(property);
    icaltimezone *zone = tzid ? zoneOf(root, tzid) : zoneNamed(floatingZone);
    if (!zone && !tzid)
        zone = zoneNamed(kDefaultCalendarZone);
    if (!zone)
        return std::nullopt;
    return localInstant(zone, time);
}

// The appointments' UTC form of an instant; nullopt outside the years the library writes.
std::optional<std::string> utcText(long long instant)
{
    const long long days = (instant >= 0 ? instant : instant - 86399) / 86400;
    const long long seconds = instant - days * 86400;
    // The civil date of a day count (the inverse of civilSeconds).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1 || year > kLastYear)
        return std::nullopt;
    char out[160];
    std::snprintf(out, sizeof out, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.000Z", year, month, day, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return std::string(out);
}

std::optional<std::string> dateText(const icaltimetype &time)
{
    if (!possible(time))
        return std::nullopt;
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", time.year, time.month, time.day);
    return std::string(out);
}

int digits(std::string_view text, std::size_t at, std::size_t count)
{
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A date ("YYYY-MM-DD") or the UTC instant ("YYYY-MM-DDTHH:MM:SS" and its fraction and "Z") of an
// event map, as the library's time; nullopt when it is neither or names no real date.
std::optional<icaltimetype> eventTime(const std::string &value, bool allDay)
{
    icaltimetype time = allDay ? icaltime_null_date() : icaltime_null_time();
    time.year = digits(value, 0, 4);
    time.month = digits(value, 5, 2);
    time.day = digits(value, 8, 2);
    if (value.size() < 10 || value[4] != '-' || value[7] != '-')
        return std::nullopt;
    if (allDay) {
        if (value.size() != 10)
            return std::nullopt;
    } else {
        if (value.size() < 20 || value[10] != 'T' || value[13] != ':' || value[16] != ':' || value.back() != 'Z')
            return std::nullopt;
        time.hour = digits(value, 11, 2);
        time.minute = digits(value, 14, 2);
        time.second = digits(value, 17, 2);
        time = icaltime_set_timezone(&time, icaltimezone_get_utc_timezone());
    }
    if (!possible(time))
        return std::nullopt;
    return time;
}

std::optional<RemoteEvent> readEvent(icalcomponent *root, icalcomponent *event, std::string_view floatingZone)
{
    RemoteEvent remote;
    remote.recurring = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)
                       || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY)
                       || icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)
                       || (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT
                           && icalcomponent_count_components(root, ICAL_VEVENT_COMPONENT) > 1);
    remote.withAttendees = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY) != nullptr;
    // A cancelled instance of a series leaves the series as it was.
    remote.cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED
                       && !icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
    if (const char *uid = icalcomponent_get_uid(event))
        remote.uid = asWritten(uid);

    icalproperty *startProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return std::nullopt;
    const icaltimetype start = icalproperty_get_dtstart(startProperty);
    if (icaltime_is_null_time(start) || !possible(start))
        return std::nullopt;
    icalproperty *endProperty = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY);
    icalproperty *durationProperty = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY);
    const std::optional<icaltimetype> end =
        endProperty ? std::optional<icaltimetype>(icalproperty_get_dtend(endProperty)) : std::nullopt;
    if (end && !possible(*end))
        return std::nullopt;
    const bool allDay = icaltime_is_date(start);
    std::optional<std::string> startText;
    std::optional<std::string> endText;
    if (allDay) {
        icaltimetype last = start;
        if (end && icaltime_is_date(*end))
            last = *end;
        else if (durationProperty)
            last = icaltime_add(start, icalproperty_get_duration(durationProperty));
        if (icaltime_compare_date_only(last, start) <= 0) {
            last = start;
            icaltime_adjust(&last, 1, 0, 0, 0);
        }
        startText = dateText(start);
        endText = dateText(last);
    } else {
        const auto from = instantOf(root, startProperty, start, floatingZone);
        if (!from)
            return std::nullopt;
        std::optional<long long> to;
        if (end)
            to = instantOf(root, endProperty, *end, floatingZone);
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
    if (!startText || !endText)
        return std::nullopt;
    std::string title = textProperty(event, ICAL_SUMMARY_PROPERTY);
    std::string description = textProperty(event, ICAL_DESCRIPTION_PROPERTY);
    std::string location = textProperty(event, ICAL_LOCATION_PROPERTY);
    // The library's unescaping can split a character ("\" before a multi-byte one), and the
    // database would refuse what is left: such a resource is not taken in, as one not UTF-8.
    for (const std::string *text : {&remote.uid, &title, &description, &location})
        if (!storable(*text))
            return std::nullopt;
    title = cut(title, kTitleLimit);
    const auto blank = title.find_first_not_of(" \t\r\n");
    title = blank == std::string::npos ? std::string("Appuntamento") : title.substr(blank);
    title.erase(title.find_last_not_of(" \t\r\n") + 1);
    remote.event = {{"title", title},
                    {"description", cut(description, kDescriptionLimit)},
                    {"location", cut(location, kLocationLimit)},
                    {"start", *startText},
                    {"end", *endText},
                    {"allDay", allDay},
                    {"deleted", false}};
    return remote;
}

// The library folds a property whose last part is 73 octets between its CR and its LF: that
// part ends in a CR alone and the next line holds the LF. No reader takes that (ours refuses a CR
// alone), so the line ends there instead, 74 octets with its fold's space.
std::string serialised(icalcomponent *root)
{
    char *written = icalcomponent_as_ical_string_r(root);
    std::string out = written ? written : "";
    icalmemory_free_buffer(written);
    static constexpr std::string_view kSplitLineEnd = "\r\r\n \n";
    for (std::size_t at = out.find(kSplitLineEnd); at != std::string::npos; at = out.find(kSplitLineEnd, at + 2))
        out.replace(at, kSplitLineEnd.size(), "\r\n");
    return out;
}

// Write-back serialises the whole resource, not only what it changed, so what the library would
// write of it must be storable and read again: its reader takes a backslash before a multi-byte
// character as an unknown escape and drops the character's first byte, in any property of any
// component, and its writer then writes the rest of the character alone. (Not byte for byte: the
// reader trims blanks an escape left at a text's end, which a write-back may drop.)
std::string firstEventUid(icalcomponent *root)
{
    icalcomponent *event = icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT
                               ? root
                               : icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
    const char *uid = event ? icalcomponent_get_uid(event) : nullptr;
    return uid ? asWritten(uid) : std::string();
}

bool writtenAsRead(icalcomponent *root)
{
    const std::string written = serialised(root);
    if (!storable(written))
        return false;
    const Component again(icalparser_parse_string(written.c_str()), icalcomponent_free);
    // A UID whose text reads empty is written as a name alone, which the reader then drops, so a
    // later UID would take its place: the link's UID must be the one the written resource gives.
    return again != nullptr && firstEventUid(again.get()) == firstEventUid(root);
}

// The resource parsed, and its first VEVENT; nothing when it holds none, or when it (its lines
// joined) or the library's writing of it is not UTF-8.
std::pair<Component, icalcomponent *> parsed(std::string_view text)
{
    (void)s_errorsNotFatal;
    const std::string owned = unfolded(text);
    if (!storable(owned))
        return {Component(nullptr, icalcomponent_free), nullptr};
    Component root(icalparser_parse_string(owned.c_str()), icalcomponent_free);
    if (!root || !writtenAsRead(root.get()))
        return {Component(nullptr, icalcomponent_free), nullptr};
    // A calendar object, or a bare event: a component of another name would not be written back
    // as one.
    const icalcomponent_kind kind = icalcomponent_isa(root.get());
    icalcomponent *event = kind == ICAL_VEVENT_COMPONENT     ? root.get()
                           : kind == ICAL_VCALENDAR_COMPONENT ? icalcomponent_get_first_component(root.get(),
                                                                                                  ICAL_VEVENT_COMPONENT)
                                                              : nullptr;
    return {std::move(root), event};
}

icaltimetype nowUtc()
{
    return icaltime_from_timet_with_zone(std::time(nullptr), 0, icaltimezone_get_utc_timezone());
}

void removeAll(icalcomponent *event, icalproperty_kind kind)
{
    while (icalproperty *property = icalcomponent_get_first_property(event, kind)) {
        icalcomponent_remove_property(event, property);
        icalproperty_free(property);
    }
}

void removeExtension(icalcomponent *event, std::string_view name)
{
    for (icalproperty *property = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); property;) {
        icalproperty *next = icalcomponent_get_next_property(event, ICAL_X_PROPERTY);
        const char *own = icalproperty_get_x_name(property);
        if (own && std::string_view(own).size() == name.size()
            && std::equal(name.begin(), name.end(), own,
                          [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); })) {
            icalcomponent_remove_property(event, property);
            icalproperty_free(property);
        }
        property = next;
    }
}

void replaceText(icalcomponent *event, icalproperty_kind kind, const std::string &text, bool keepEmpty)
{
    removeAll(event, kind);
    if (text.empty() && !keepEmpty)
        return;
    icalproperty *property = icalproperty_new(kind);
    icalproperty_set_value(property, icalvalue_new_text(text.c_str()));
    icalcomponent_add_property(event, property);
}

// The instant `utc` written in `zone` with its TZID, when it reads back as the same instant (not
// the second of an hour given back); else nullptr.
icalproperty *zonedTime(icalproperty_kind kind, const icaltimetype &utc, icaltimezone *zone, const std::string &tzid)
{
    const long long instant = civilSeconds(utc);
    // Through `offsetAt`, so that writing and reading agree on the zone's offset in any year.
    icaltimetype local = icaltime_from_timet_with_zone(time_t(instant + offsetAt(zone, instant)), 0,
                                                      icaltimezone_get_utc_timezone());
    local.zone = nullptr;
    if (!possible(local) || localInstant(zone, local) != instant)
        return nullptr;
    icalproperty *property = icalproperty_new(kind);
    icalproperty_set_value(property, icalvalue_new_datetime(local));
    icalproperty_add_parameter(property, icalparameter_new_tzid(tzid.c_str()));
    return property;
}

icalproperty *timeProperty(icalproperty_kind kind, const icaltimetype &time)
{
    icalproperty *property = icalproperty_new(kind);
    icalproperty_set_value(property, time.is_date ? icalvalue_new_date(time) : icalvalue_new_datetime(time));
    return property;
}

} // namespace

std::string cutCharacters(const std::string &text, std::size_t limit)
{
    return cut(text, limit);
}

bool storableText(std::string_view text)
{
    return storable(text);
}

std::string cutEventText(std::string_view key, const std::string &text)
{
    return cut(text, key == "title" ? kTitleLimit : key == "description" ? kDescriptionLimit : kLocationLimit);
}

bool possibleEventTime(const std::string &value, bool allDay)
{
    return eventTime(value, allDay).has_value();
}

bool sameEventContent(const nlohmann::json &a, const nlohmann::json &b)
{
    for (const char *key : {"title", "description", "location", "start", "end"})
        if (textIn(a, key) != textIn(b, key))
            return false;
    return isTrueIn(a, "allDay") == isTrueIn(b, "allDay");
}

std::optional<RemoteEvent> readICalendar(std::string_view text, std::string_view floatingZone)
{
    auto [root, event] = parsed(text);
    if (!event)
        return std::nullopt;
    return readEvent(root.get(), event, floatingZone);
}

std::string writeICalendar(const nlohmann::json &event, const std::string &uid)
{
    const bool allDay = isTrueIn(event, "allDay");
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT), icalcomponent_free);
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Morvane//Appuntamenti condivisi//IT"));
    icalcomponent *vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(vevent, icalproperty_new_uid(uid.c_str()));
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(nowUtc()));
    replaceText(vevent, ICAL_SUMMARY_PROPERTY, textIn(event, "title"), true);
    replaceText(vevent, ICAL_DESCRIPTION_PROPERTY, textIn(event, "description"), false);
    replaceText(vevent, ICAL_LOCATION_PROPERTY, textIn(event, "location"), false);
    const auto start = eventTime(textIn(event, "start"), allDay);
    const auto end = eventTime(textIn(event, "end"), allDay);
    if (start)
        icalcomponent_add_property(vevent, timeProperty(ICAL_DTSTART_PROPERTY, *start));
    if (end)
        icalcomponent_add_property(vevent, timeProperty(ICAL_DTEND_PROPERTY, *end));
    icalcomponent_add_component(calendar.get(), vevent);
    return serialised(calendar.get());
}

std::optional<std::string> mergeICalendar(std::string_view copy, const nlohmann::json &event,
                                          std::string_view floatingZone)
{
    auto [root, vevent] = parsed(copy);
    if (!vevent)
        return std::nullopt;
    const auto before = readEvent(root.get(), vevent, floatingZone);
    if (!before)
        return std::nullopt;
    const nlohmann::json &was = before->event;
    if (textIn(event, "title") != textIn(was, "title"))
        replaceText(vevent, ICAL_SUMMARY_PROPERTY, textIn(event, "title"), true);
    // Other clients' richer copies of a text (an HTML description, a place on the map) would
    // still show the old one: they go with it.
    if (textIn(event, "description") != textIn(was, "description")) {
        replaceText(vevent, ICAL_DESCRIPTION_PROPERTY, textIn(event, "description"), false);
        removeExtension(vevent, "X-ALT-DESC");
    }
    if (textIn(event, "location") != textIn(was, "location")) {
        replaceText(vevent, ICAL_LOCATION_PROPERTY, textIn(event, "location"), false);
        removeAll(vevent, ICAL_GEO_PROPERTY);
        removeExtension(vevent, "X-APPLE-STRUCTURED-LOCATION");
    }
    // Written from an appointment that is there: the copy no longer reads as cancelled.
    if (before->cancelled)
        removeAll(vevent, ICAL_STATUS_PROPERTY);

    const bool allDay = isTrueIn(event, "allDay");
    if (textIn(event, "start") != textIn(was, "start") || textIn(event, "end") != textIn(was, "end")
        || allDay != isTrueIn(was, "allDay")) {
        const auto start = eventTime(textIn(event, "start"), allDay);
        const auto end = eventTime(textIn(event, "end"), allDay);
        if (!start || !end)
            return std::nullopt;
        // A changed time stays in the zone the copy names, where that zone is known here.
        icalproperty *oldStart = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
        const char *oldTzid = oldStart ? tzidOf(oldStart) : nullptr;
        const std::string tzid = oldTzid ? oldTzid : "";
        icaltimezone *zone = !allDay && !tzid.empty() ? zoneOf(root.get(), tzid.c_str()) : nullptr;
        icalproperty *zonedStart = zone ? zonedTime(ICAL_DTSTART_PROPERTY, *start, zone, tzid) : nullptr;
        icalproperty *zonedEnd = zone ? zonedTime(ICAL_DTEND_PROPERTY, *end, zone, tzid) : nullptr;
        if (!zonedStart || !zonedEnd) {
            if (zonedStart)
                icalproperty_free(zonedStart);
            if (zonedEnd)
                icalproperty_free(zonedEnd);
            zonedStart = nullptr;
            zonedEnd = nullptr;
        }
        removeAll(vevent, ICAL_DTSTART_PROPERTY);
        removeAll(vevent, ICAL_DTEND_PROPERTY);
        removeAll(vevent, ICAL_DURATION_PROPERTY);
        icalcomponent_add_property(vevent, zonedStart ? zonedStart : timeProperty(ICAL_DTSTART_PROPERTY, *start));
        icalcomponent_add_property(vevent, zonedEnd ? zonedEnd : timeProperty(ICAL_DTEND_PROPERTY, *end));
    }

    // Another version for the clients that keep one: the sequence steps, the stamps are now.
    const int sequence = icalcomponent_get_sequence(vevent);
    removeAll(vevent, ICAL_SEQUENCE_PROPERTY);
    icalcomponent_add_property(vevent, icalproperty_new_sequence(sequence < 0 || sequence == INT_MAX ? sequence
                                                                                                       : sequence + 1));
    removeAll(vevent, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(nowUtc()));
    removeAll(vevent, ICAL_LASTMODIFIED_PROPERTY);
    icalcomponent_add_property(vevent, icalproperty_new_lastmodified(nowUtc()));
    // Never a PUT the server's other clients, or our next read, could not take.
    std::string out = serialised(root.get());
    if (!storable(out))
        return std::nullopt;
    return out;
}

} // namespace morvane::backend
