#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// What the relay's hybrid-document routes read of a request, without a database connection, so
// that the routes and the fuzz target share it.
namespace morvane::backend {

struct DocumentReservationRequest
{
    std::string documentId;
    std::string serverId;
    long long length = 0;
    std::string sha256; // 64 lower-case hex digits
};

// A reservation's body: {"documentId", "serverId", "length", "sha256"}; none when malformed. The
// length is not checked against the limit here: a longer file is refused with its own answer.
std::optional<DocumentReservationRequest> readDocumentReservation(const nlohmann::json &body);

// The document a /v1/files request or a reservation's state names (its X-Morvane-Document header
// or path): a UUID; none otherwise.
std::optional<std::string> readDocumentId(const std::string &text);

} // namespace morvane::backend
