#pragma once

#include <QtGlobal>

#include <ctime>

// Dates in these tests are written in Rome's local time: the zone is set before any test runs.
// A test checks `kRomeTimeZone` so the setting is kept.
inline const bool kRomeTimeZone = [] {
    qputenv("TZ", "Europe/Rome");
    tzset();
    return true;
}();
