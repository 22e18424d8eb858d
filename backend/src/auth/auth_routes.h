#pragma once

#include "core/server_context.h"

#include <httplib.h>

#include <optional>
#include <string>

namespace morvane::backend {

// The GoTrue-compatible /auth/v1 endpoints.
void registerAuthRoutes(httplib::Server &server, ServerContext &context);

// Creates a confirmed user (test administration); throws PgError, e.g. 23505 for a taken e-mail.
nlohmann::json createConfirmedUser(PGconn *connection, const ServerContext &context, const std::string &email,
                                   const std::string &password, const nlohmann::json &metadata);

// A new session for the user (or the renewal of `sessionId`), in the password grant's answer shape.
nlohmann::json issueSession(PGconn *connection, const ServerContext &context, const std::string &userId,
                            std::optional<std::string> sessionId, const std::string &method);

// The signed-in caller: a valid access token whose session still exists; otherwise the refusal is
// written to `response` and nullopt returned.
std::optional<Identity> requireUser(const ServerContext &context, PGconn *connection, const httplib::Request &request,
                                    httplib::Response &response);

// Records a one-time recovery token for the user and puts the recovery e-mail with its link in
// the outbox, in the caller's transaction. A PKCE challenge binds the link to the asking client.
void queueRecoveryEmail(PGconn *connection, const std::string &userId, const std::string &email,
                        const std::optional<std::string> &challenge = std::nullopt,
                        const std::optional<std::string> &challengeMethod = std::nullopt);

} // namespace morvane::backend
