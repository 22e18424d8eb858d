#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the relay's chat routes read of a request (query parameters, JSON bodies, an attachment's
// name and type), without a database connection, so that the routes and the fuzz target share it.
// None: the request is refused as invalid.
namespace morvane::backend {

constexpr std::size_t kMaxChatParticipants = 50;
constexpr std::size_t kMaxChatFiles = 5;

// The "since" of a state request: the last event the client holds; 0 when not given.
std::optional<long long> readChatSince(const std::string &text);

// An event id given as text ("before" of an older page, "id" of an attachment).
std::optional<long long> readChatEventId(const std::string &text);

struct ChatMessageRequest
{
    std::string roomId;
    std::string text;
    std::string transaction;
    std::vector<long long> fileIds;
};

// A message to a room: its text may be empty only when it carries files.
std::optional<ChatMessageRequest> readChatMessage(const nlohmann::json &body);

struct ChatOpening
{
    std::vector<std::string> members;
    std::optional<std::string> groupName; // trimmed; unset for a conversation with one colleague
};

std::optional<ChatOpening> readChatOpening(const nlohmann::json &body);

// A notice for the company's board: {"text", "transaction"}.
std::optional<ChatMessageRequest> readChatNotice(const nlohmann::json &body);

// The board notice a member acknowledges ("eventId").
std::optional<long long> readChatAcknowledgement(const nlohmann::json &body);

// The room a member hides or marks read ("roomId").
std::optional<std::string> readChatRoom(const nlohmann::json &body);

// The largest attachment of a type the application's attachment rules allow; none for another type.
std::optional<long long> chatAttachmentLimit(const std::string &mime);

// An attachment's name, type and size as its upload names them.
bool chatAttachmentAllowed(const std::string &name, const std::string &mime, std::size_t size);

} // namespace morvane::backend
