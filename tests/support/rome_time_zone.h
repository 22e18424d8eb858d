#pragma once

#include <QtGlobal>

#include <ctime>

// Dates in these tests are written in Rome's local time. Called from the test's initMain(),
// before the application starts: the tests share one program, so the zone is set per test run,
// never at the program's start.
inline void useRomeTimeZone()
{
    qputenv("TZ", "Europe/Rome");
    tzset();
}
