// A CalDAV server's answer to one request: its status, headers (the ETag a write answers, the
// Location of a redirect) and body. The input is "NNN" (the status), header lines "Name: value",
// a blank line and the body; the origin is https://dav.example.it. Header names are kept in lower
// case; a redirect is followed only to a path on the origin (one the address check takes, no
// fragment), never to another host; a 207 body reads as a multistatus or is refused.
#include "fuzz_input.h"

#include "functions/calendar_remote.h"

#include <algorithm>

using namespace morvane::backend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto [statusLine, rest] = fuzz::firstLine(fuzz::text(data, size));
    int status = 0;
    for (const char c : statusLine.substr(0, 3))
        status = c >= '0' && c <= '9' ? status * 10 + (c - '0') : -1000;
    if (status < 100)
        return 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string_view lines = rest;
    const std::size_t blank = rest.find("\n\n");
    std::string body;
    if (blank != std::string_view::npos) {
        lines = rest.substr(0, blank);
        body = std::string(rest.substr(blank + 2));
    }
    while (!lines.empty()) {
        const auto [line, next] = fuzz::firstLine(lines);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        if (next.data() == lines.data() + lines.size())
            break;
        lines = next;
    }
    const HttpsAddress origin = *parseHttpsAddress("https://dav.example.it/calendari/");
    const DavReply reply = davReplyOf(status, body, headers);
    fuzz::check(reply.status == status && reply.body == body, "an answer keeps its status and body");
    for (const auto &[name, value] : reply.headers)
        fuzz::check(std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }),
                    "header names are kept in lower case", name);
    const DavRedirect redirect = davRedirectOf(origin, reply);
    fuzz::check(!redirect.redirects || (status >= 300 && status < 400 && status != 304 && reply.headers.count("location")),
                "only a redirect with a Location is followed");
    if (redirect.path) {
        const std::string &path = *redirect.path;
        fuzz::check(!path.empty() && path.front() == '/' && path.rfind("//", 0) != 0, "a redirect stays on the origin", path);
        fuzz::check(std::none_of(path.begin(), path.end(),
                                 [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\' || c == '#'; }),
                    "a redirect's path is one the address check takes", path);
        // Stored after the origin, it reads again as an address on it.
        const auto again = parseHttpsAddress("https://dav.example.it" + path);
        fuzz::check(again && again->host == origin.host && again->port == origin.port, "a redirect's path reads again on the origin",
                    path);
    }
    if (status == 207)
        (void)parseMultistatus(reply.body);
    return 0;
}
