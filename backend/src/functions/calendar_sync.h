#pragma once

#include "core/server_context.h"

namespace morvane::backend {

// Runs a synchronisation cycle of every linked calendar whose synchronisation is on every
// `intervalSeconds`, on a thread of its own: connections of the context's pool, taken per step,
// and the context's places for remote work, per company. Nothing when 0.
void startPeriodicCalendarSync(ServerContext &context, int intervalSeconds);

} // namespace morvane::backend
