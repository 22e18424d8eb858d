// Which host and path a linked calendar reaches: the first line is an address as a member types
// it (or the iCloud setting), each further line an href or a Location a CalDAV server answers,
// resolved against that address (or a fixed one when the first line is refused). What must hold:
// an address read names one host (lower case, letters, digits, "-", "." and "_", or an IPv6
// literal), a port in range and a path with "/" first and no fragment or blank; written as the
// stored calendar address, it reads back as the same host, port and path; an href resolves only
// to a path on that same origin, which reads back the same way.
#include "fuzz_input.h"

#include "functions/calendar_remote.h"

#include <arpa/inet.h>

#include <algorithm>

using namespace morvane::backend;

namespace {

bool plainHost(const std::string &host)
{
    if (host.find(':') != std::string::npos) {
        in6_addr probe{};
        return inet_pton(AF_INET6, host.c_str(), &probe) == 1;
    }
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
}

bool plainPath(const std::string &path)
{
    return !path.empty() && path.front() == '/' && std::none_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\' || c == '#';
    });
}

std::string shown(std::string_view text)
{
    return std::string(text.substr(0, 200));
}

// The stored form of a calendar is its origin and its path, read again on every synchronisation.
void checkReadsBack(const HttpsAddress &origin, const std::string &path, std::string_view from)
{
    const auto again = parseHttpsAddress(origin.origin() + path);
    fuzz::check(again && again->host == origin.host && again->port == origin.port && again->path == path,
                "an address written back reads as the same origin and path", shown(from));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto [typed, answers] = fuzz::firstLine(fuzz::text(data, size));
    std::optional<HttpsAddress> origin = parseHttpsAddress(typed);
    if (origin) {
        fuzz::check(plainHost(origin->host), "an address names one plain host", shown(typed));
        fuzz::check(origin->port >= 1 && origin->port <= 65535, "a port in range", shown(typed));
        fuzz::check(plainPath(origin->path), "a path with \"/\" first, no fragment, no blank", shown(typed));
        checkReadsBack(*origin, origin->path, typed);
    } else {
        origin = parseHttpsAddress("https://dav.example.com/remote.php/dav/calendars/user/");
    }
    std::string_view rest = answers;
    while (!rest.empty()) {
        const auto [href, next] = fuzz::firstLine(rest);
        rest = next;
        const std::optional<std::string> path = davPathOf(*origin, href);
        if (!path)
            continue;
        fuzz::check(plainPath(*path), "an href gives a path with \"/\" first, no fragment, no blank", shown(href));
        checkReadsBack(*origin, *path, href);
    }
    return 0;
}
