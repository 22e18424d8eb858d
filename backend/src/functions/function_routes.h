/*
 * Declares the call that sets up function routes on an HTTP server.
 */
#pragma once

#include "core/server_context.h"

#include <httplib.h>

namespace morvane::backend {

void registerFunctionRoutes(httplib::Server &server, ServerContext &context);

} // namespace morvane::backend
