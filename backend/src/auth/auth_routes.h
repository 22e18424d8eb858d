#pragma once

#include "core/server_context.h"

#include <httplib.h>

#include <optional>
#include <string>

namespace morvane::backend {

// The /auth/v1 error answer: {"code", "error_code", "msg"}; the passkey routes answer alike.
void authError(httplib::Response &response, int status, const std::string &errorCode, const std::string &message);
// A text member of a JSON object; empty when it is absent or not a text.
std::string stringField(const nlohmann::json &body, const char *key);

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

// Password guesses, at sign-in and wherever a password is checked again: every attempt counts
// against the client's address; failures count against the e-mail address, and past its limit
// only the clients that failed on it are refused, so its owner still signs in. False: the 429
// answer is set.
bool passwordAttemptAllowed(ServerContext &context, const httplib::Request &request, const std::string &email,
                            httplib::Response &response);
void notePasswordFailure(ServerContext &context, const httplib::Request &request, const std::string &email);
// SQL that is true when $2 is the password of the auth.users row in scope; an account without a
// password of its own (a recovery of a never-confirmed one cleared it) matches nothing.
inline constexpr const char *kPasswordMatchesSql =
    "(case when encrypted_password = '' then false else encrypted_password = crypt($2, encrypted_password) end)";

// Records a one-time recovery token for the user and puts the recovery e-mail with its link in
// the outbox, in the caller's transaction. A PKCE challenge binds the link to the asking client.
void queueRecoveryEmail(PGconn *connection, const std::string &userId, const std::string &email,
                        const std::optional<std::string> &challenge = std::nullopt,
                        const std::optional<std::string> &challengeMethod = std::nullopt);

} // namespace morvane::backend
