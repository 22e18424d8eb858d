#pragma once

#include "core/server_context.h"

#include <httplib.h>

namespace morvane::backend {

// The GoTrue-compatible /auth/v1 endpoints.
void registerAuthRoutes(httplib::Server &server, ServerContext &context);

// Creates a confirmed user (test administration); throws PgError, e.g. 23505 for a taken e-mail.
nlohmann::json createConfirmedUser(PGconn *connection, const ServerContext &context, const std::string &email,
                                   const std::string &password, const nlohmann::json &metadata);

} // namespace morvane::backend
