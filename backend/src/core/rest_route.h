#pragma once

#include "core/server_context.h"

#include <httplib.h>

namespace morvane::backend {

// /rest/v1: verifies the caller, opens the transaction as the caller's role and hands over to handleRest.
void registerRestRoutes(httplib::Server &server, ServerContext &context);

// The answer PostgREST gives when the JWT is missing, malformed, badly signed or expired.
void sendRestTokenError(httplib::Response &response, int problem);

} // namespace morvane::backend
