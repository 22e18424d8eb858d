#pragma once

#include "core/server_context.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::backend {

// The longest header line (its CRLF included) the system's cpp-httplib reads; past it the request is
// answered 400. Built as a library, it keeps its default whatever CPPHTTPLIB_HEADER_MAX_LENGTH says here.
constexpr std::size_t kMaxHeaderLineBytes = 8192;

void sendJson(httplib::Response &response, int status, const nlohmann::json &body);

// An error in the shape of the API the request was meant for (PostgREST, storage, auth, relay),
// so its client shows the message.
void sendApiError(const httplib::Request &request, httplib::Response &response, int status, const std::string &code,
                  const std::string &message);

// The access token names a session that has ended (signed out, password changed, recovered):
// the token is refused although its signature and lifetime still hold.
class SessionEnded : public std::runtime_error
{
public:
    SessionEnded() : std::runtime_error("session ended") {}
};

enum class TokenProblem { None, Missing, Invalid, Expired, UnknownRole };

// The caller's identity from `Authorization: Bearer` (else the `apikey` header).
std::optional<Identity> identify(const ServerContext &context, const httplib::Request &request, TokenProblem &problem);
std::optional<std::string> bearerToken(const httplib::Request &request);

// Inside an open transaction: act as the caller, so row-level security sees auth.uid(). A
// signed-in caller's session must still exist (checked in the same round trip); SessionEnded else.
void actAs(PGconn *connection, const Identity &identity);
// BEGIN, then actAs, in one round trip: the transaction is open when it returns or throws.
void beginAs(PGconn *connection, const Identity &identity);
// The statement that makes a transaction the caller's, for a request that sends it along with
// BEGIN and its own statements in one round trip. Unlike actAs's, it fails when a signed-in
// caller's session has ended, so that nothing sent after it runs (a read's COMMIT included);
// requireOpened answers that failure as SessionEnded, any other as PgError.
std::pair<std::string, std::vector<std::string>> openingStatement(const Identity &identity);
void requireOpened(const PGresult *result, const Identity &identity);
// Throws SessionEnded unless the signed-in caller's session still exists; nothing for other roles.
void requireLiveSession(PGconn *connection, const Identity &identity);
bool isUuidText(const std::string &text);
// Text made safe inside HTML or XML content and quoted attributes.
std::string markupEscaped(const std::string &text);
// The text with ASCII letters in lower case (header names, addresses, search terms).
std::string asciiLowered(std::string_view text);

// Answers with the file's bytes, read from disk as they are sent (never whole into memory);
// false when the file cannot be opened.
bool sendFile(httplib::Response &response, const std::filesystem::path &path, const std::string &contentType);

// The body as JSON; nullopt when it is not valid JSON. Routes keep it non-const: operator[] of a
// const json is undefined behaviour for a missing member, where the non-const one gives null.
std::optional<nlohmann::json> jsonBody(const httplib::Request &request);

} // namespace morvane::backend
