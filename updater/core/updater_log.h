#pragma once

#include <string>

namespace morvane::updater {

struct LocalTime
{
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    unsigned milliseconds = 0;
};

// "2026-09-15 10:02:43.120": always 23 characters for a four-digit year.
std::string formatLogTimestamp(const LocalTime &time);

// "[" timestamp "] " message CR LF, all UTF-8 without a byte order mark.
std::string formatLogLine(const LocalTime &time, const std::string &utf8Message);

} // namespace morvane::updater
