#pragma once

#include "core/pg.h"

namespace morvane::backend {

// Runs a synchronisation cycle of every linked calendar whose synchronisation is on every
// `intervalSeconds`, on a thread of its own with connections of `pool`; nothing when 0.
void startPeriodicCalendarSync(PgPool &pool, int intervalSeconds);
// Ends that thread, after the cycle it is running: `pool` may go once this returns.
void stopPeriodicCalendarSync();

} // namespace morvane::backend
