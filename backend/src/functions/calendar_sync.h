#pragma once

#include "core/pg.h"

namespace morvane::backend {

// Runs a synchronisation cycle of every linked calendar whose synchronisation is on every
// `intervalSeconds`, on a thread of its own with connections of `pool`; nothing when 0.
void startPeriodicCalendarSync(PgPool &pool, int intervalSeconds);

} // namespace morvane::backend
