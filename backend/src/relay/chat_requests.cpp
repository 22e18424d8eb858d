/*
 * Turns query text, JSON bodies and attachment details into typed values, or into an empty result
 * when something does not fit. The JSON readers fetch fields through memberOf and test type and
 * size before extracting, so a wrongly typed field ends as an empty result rather than an
 * exception. Room messages and board notices share the text and transaction checks. No state is
 * kept between calls; the one static table is constant.
 */
#include "relay/chat_requests.h"

#include "core/http.h"

#include <map>

namespace morvane::backend {

namespace {

using nlohmann::json;

// A missing key comes back as JSON null, which fails the later type tests, so absent and wrongly
// typed fields are refused alike. Indexing a const json with [] is no substitute: it requires the
// key to exist.
json memberOf(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? json() : *it;
}

bool validChatText(const json &value, bool allowEmpty)
{
    if (!value.is_string())
        return false;
    const std::string text = value.get<std::string>();
    // The size is in bytes: 16000 * 4 = 64000, enough for 16000 characters at UTF-8's longest
    // encoding of four bytes.
    return text.size() <= 16000 * 4 && (allowEmpty || text.find_first_not_of(" \t\r\n") != std::string::npos);
}

bool validChatTransaction(const json &value)
{
    return value.is_string() && !value.get<std::string>().empty() && value.get<std::string>().size() <= 200;
}

} // namespace

std::optional<long long> readChatSince(const std::string &text)
{
    if (text.empty())
        return 0;
    return readChatEventId(text);
}

std::optional<long long> readChatEventId(const std::string &text)
{
    try {
        // stoll throws both for text that does not begin with a number and for a value beyond long
        // long; both end as an empty result.
        return std::stoll(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<ChatMessageRequest> readChatMessage(const json &body)
{
    if (!body.is_object() || !memberOf(body, "roomId").is_string() || !validChatText(memberOf(body, "text"), true)
        || !validChatTransaction(memberOf(body, "transaction")))
        return std::nullopt;
    // A missing "files" counts as an empty list, while an explicit null is not an array and is
    // refused.
    const json fileIds = body.contains("files") ? memberOf(body, "files") : json::array();
    if (!fileIds.is_array() || fileIds.size() > kMaxChatFiles)
        return std::nullopt;
    ChatMessageRequest message{memberOf(body, "roomId").get<std::string>(), memberOf(body, "text").get<std::string>(),
                               memberOf(body, "transaction").get<std::string>(), {}};
    for (const json &id : fileIds) {
        if (!id.is_number_integer())
            return std::nullopt;
        message.fileIds.push_back(id.get<long long>());
    }
    // The first check lets blank text through because the files are not yet read; here "  "
    // without a file id is refused.
    if (message.fileIds.empty() && !validChatText(memberOf(body, "text"), false))
        return std::nullopt;
    return message;
}

std::optional<ChatOpening> readChatOpening(const json &body)
{
    const json members = body.is_object() ? memberOf(body, "members") : json();
    if (!members.is_array() || members.empty() || members.size() > kMaxChatParticipants)
        return std::nullopt;
    ChatOpening opening;
    for (const json &member : members) {
        if (!member.is_string() || !isUuidText(member.get<std::string>()))
            return std::nullopt;
        opening.members.push_back(member.get<std::string>());
    }
    // The presence of "name" makes this a group of one or more listed members; without it exactly
    // one member must be listed.
    if (body.contains("name")) {
        const json name = memberOf(body, "name");
        if (!name.is_string())
            return std::nullopt;
        const std::string text = name.get<std::string>();
        const auto first = text.find_first_not_of(" \t\r\n");
        // For " Ops " first is 1 and the last kept position is 3, so the length is 3 - 1 + 1 = 3
        // and "Ops" remains.
        const std::string trimmed =
            first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
        if (trimmed.empty() || trimmed.size() > 80 * 4)
            return std::nullopt;
        opening.groupName = trimmed;
    } else if (opening.members.size() != 1) {
        return std::nullopt;
    }
    return opening;
}

std::optional<ChatMessageRequest> readChatNotice(const json &body)
{
    if (!body.is_object() || !validChatText(memberOf(body, "text"), false)
        || !validChatTransaction(memberOf(body, "transaction")))
        return std::nullopt;
    // The room id stays empty; the board's room is derived from the session's company.
    return ChatMessageRequest{std::string(), memberOf(body, "text").get<std::string>(),
                              memberOf(body, "transaction").get<std::string>(), {}};
}

std::optional<long long> readChatAcknowledgement(const json &body)
{
    if (!body.is_object() || !memberOf(body, "eventId").is_number_integer())
        return std::nullopt;
    return memberOf(body, "eventId").get<long long>();
}

std::optional<std::string> readChatRoom(const json &body)
{
    if (!body.is_object() || !memberOf(body, "roomId").is_string())
        return std::nullopt;
    return memberOf(body, "roomId").get<std::string>();
}

std::optional<long long> chatAttachmentLimit(const std::string &mime)
{
    // A shift by 20 multiplies by 1048576, so 10LL << 20 is 10485760 bytes. Keys match exactly:
    // "text/plain; charset=utf-8" finds nothing.
    static const std::map<std::string, long long> limits{
        {"image/jpeg", 10LL << 20}, {"image/png", 10LL << 20},  {"image/webp", 10LL << 20},
        {"audio/mpeg", 20LL << 20}, {"audio/mp4", 20LL << 20},  {"audio/ogg", 20LL << 20},
        {"audio/wav", 20LL << 20},  {"audio/webm", 20LL << 20}, {"video/mp4", 50LL << 20},
        {"video/webm", 50LL << 20}, {"video/quicktime", 50LL << 20}, {"application/pdf", 20LL << 20},
        {"text/plain", 20LL << 20},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", 20LL << 20},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 20LL << 20},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", 20LL << 20}};
    const auto found = limits.find(mime);
    if (found == limits.end())
        return std::nullopt;
    return found->second;
}

bool chatAttachmentAllowed(const std::string &name, const std::string &mime, std::size_t size)
{
    const auto limit = chatAttachmentLimit(mime);
    // limit must be tested before it is dereferenced at the end of the chain.
    return !name.empty() && name.size() <= 180 && name.find_first_of("/\\") == std::string::npos && limit && size > 0
           && static_cast<long long>(size) <= *limit;
}

} // namespace morvane::backend
