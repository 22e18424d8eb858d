// What a connection reads before any route: where the request head ends, the body's framing its
// Content-Length and Transfer-Encoding lines declare, and the admission of bodies before routing.
// The input is the connection's buffer; the first byte picks the origin (odd: the relay). A head
// ends just past its first blank line; a framing read as valid and known names a length of plain
// digits the head declares; a request the server would take is then answered by the origin's routes
// (with admission) cut to its declared length, as the server hands it on.
#include "backend_http.h"
#include "fuzz_input.h"

#include "core/body_route.h"
#include "core/http.h"
#include "core/request_head.h"

#include <algorithm>
#include <cctype>
#include <string>

using namespace morvane::backend;

namespace {

fuzz::BackendHttp &originBackend(bool relay)
{
    static fuzz::BackendHttp api(fuzz::BackendHttp::Origin::Api);
    static fuzz::BackendHttp relayOrigin(fuzz::BackendHttp::Origin::Relay);
    return relay ? relayOrigin : api;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    originBackend(false);
    originBackend(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool relay = data[0] & 1;
    std::string buffer(fuzz::text(data + 1, size - 1));
    // Blank lines between requests mean nothing; the connection drops them first.
    buffer.erase(0, std::min(buffer.find_first_not_of("\r\n"), buffer.size()));
    const std::size_t end = headEnd(buffer);
    if (end == std::string::npos) {
        fuzz::check(buffer.find("\n\n") == std::string::npos && buffer.find("\r\n\r\n") == std::string::npos,
                    "a head with a blank line is complete");
        return 0;
    }
    fuzz::check(end <= buffer.size(), "a head ends inside the buffer");
    const std::string head = buffer.substr(0, end);
    fuzz::check(head.ends_with("\n\n") || head.ends_with("\r\n\r\n"), "a head ends with its blank line");
    const std::string before = head.substr(0, head.size() - (head.ends_with("\r\n\r\n") ? 4 : 2));
    fuzz::check(before.find("\n\n") == std::string::npos && before.find("\r\n\r\n") == std::string::npos,
                "a head ends at its first blank line");

    const Framing framing = framingOf(head);
    if (!framing.valid)
        return 0;
    if (framing.known) {
        fuzz::check(framing.length < 1'000'000'000'000'000ULL, "a length has at most its digits");
        if (framing.length > 0)
            fuzz::check(asciiLowered(head).find("content-length") != std::string::npos, "a length is declared");
    }
    // Refused before the routes: a length past what any route reads.
    if (framing.known && framing.length > kMaxServerBodyBytes)
        return 0;
    // Requests start with a method's letters (the connection answers anything else at once).
    if (buffer.empty() || !std::isalpha(static_cast<unsigned char>(buffer.front())))
        return 0;
    const std::string request = framing.known ? buffer.substr(0, end + static_cast<std::size_t>(framing.length)) : buffer;
    (void)originBackend(relay).runRaw(request);
    return 0;
}
