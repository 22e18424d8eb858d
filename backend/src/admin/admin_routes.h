#pragma once

#include "core/server_context.h"

#include <httplib.h>

namespace morvane::backend {

// Test administration; registered only when the backend runs with --test.
void registerAdminRoutes(httplib::Server &server, ServerContext &context);

} // namespace morvane::backend
