/*
 * Builds log lines as text only; writing them is left to the caller.
 */
#include "updater_log.h"

#include <cstdio>

namespace morvane::updater {

std::string formatLogTimestamp(const LocalTime &time)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u", time.year, time.month, time.day,
                  time.hour, time.minute, time.second, time.milliseconds);
    return buffer;
}

std::string formatLogLine(const LocalTime &time, const std::string &utf8Message)
{
    std::string line;
    // 28 is the fixed part: one bracket, 23 timestamp characters, two for the closing bracket and
    // space, two for CR LF.
    line.reserve(utf8Message.size() + 28);
    line.append(1, '[').append(formatLogTimestamp(time)).append("] ").append(utf8Message).append("\r\n");
    return line;
}

} // namespace morvane::updater
