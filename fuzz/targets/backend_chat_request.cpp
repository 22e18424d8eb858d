// The relay's chat routes: a query parameter's text (first line: "since", "before", an
// attachment's "id"), an attachment's name (second) and type (third), and a JSON body (the rest),
// read as those routes read them.
#include "fuzz_input.h"

#include "core/body_route.h"
#include "core/http.h"
#include "relay/chat_requests.h"

namespace chat_request_target {

bool blank(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

void checkBody(const nlohmann::json &body)
{
    using namespace morvane::backend;
    if (const auto message = readChatMessage(body))
        fuzz::check(message->fileIds.size() <= kMaxChatFiles && (!message->fileIds.empty() || !blank(message->text))
                        && !message->transaction.empty() && message->transaction.size() <= 200,
                    "a message carries text or files, and its transaction");
    if (const auto notice = readChatNotice(body))
        fuzz::check(!blank(notice->text) && !notice->transaction.empty(), "a notice carries text and its transaction");
    if (const auto opening = readChatOpening(body)) {
        fuzz::check(!opening->members.empty() && opening->members.size() <= kMaxChatParticipants,
                    "a conversation has one to fifty other members");
        fuzz::check(opening->groupName || opening->members.size() == 1, "a conversation without a name has two members");
        for (const std::string &member : opening->members)
            fuzz::check(isUuidText(member), "a member is a UUID");
        if (opening->groupName)
            fuzz::check(!blank(*opening->groupName) && opening->groupName->find_first_of(" \t\r\n") != 0,
                        "a group's name is trimmed and not blank");
    }
    (void)readChatAcknowledgement(body);
    (void)readChatRoom(body);
}

} // namespace chat_request_target

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace morvane::backend;
    const auto [parameter, afterParameter] = fuzz::firstLine(fuzz::text(data, size));
    const auto [name, afterName] = fuzz::firstLine(afterParameter);
    const auto [mime, bodyText] = fuzz::firstLine(afterName);
    fuzz::check(readChatSince(std::string()) == 0, "a state without since starts at the beginning");
    (void)readChatSince(std::string(parameter));
    (void)readChatEventId(std::string(parameter));
    for (const std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(10) << 20, (std::size_t(50) << 20) + 1}) {
        if (chatAttachmentAllowed(std::string(name), std::string(mime), bytes))
            fuzz::check(bytes > 0 && name.find_first_of("/\\") == std::string_view::npos
                            && static_cast<long long>(bytes) <= *chatAttachmentLimit(std::string(mime)),
                        "an attachment allowed has a plain name and a size within its type's limit");
    }
    if (!jsonNestingWithin(bodyText, kMaxJsonDepth))
        return 0;
    const nlohmann::json body = nlohmann::json::parse(bodyText, nullptr, false);
    if (!body.is_discarded())
        chat_request_target::checkBody(body);
    return 0;
}
