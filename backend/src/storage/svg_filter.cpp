#include "storage/svg_filter.h"

#include "core/http.h"

#include <algorithm>
#include <regex>
#include <string>

namespace morvane::backend {

namespace {

// Past any character: a reference with more digits still names none a scheme is spelt with.
constexpr unsigned kPastCharacters = 0x110000;

// `text` with its numeric character references ("&#106;", "&#x6A;", the semicolon optional, as
// HTML reads them too) replaced by the ASCII character they name, and by '?' for any other.
std::string referencesDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 2, "&#") != 0) {
            out += text[at++];
            continue;
        }
        std::size_t next = at + 2;
        const bool hex = next < text.size() && (text[next] == 'x' || text[next] == 'X');
        if (hex)
            ++next;
        const std::size_t digitsFrom = next;
        unsigned value = 0;
        for (; next < text.size(); ++next) {
            const char c = text[next];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = unsigned(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = unsigned(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = unsigned(c - 'A' + 10);
            else
                break;
            value = std::min(value * (hex ? 16 : 10) + digit, kPastCharacters);
        }
        if (next == digitsFrom) {
            out += text[at++];
            continue;
        }
        if (next < text.size() && text[next] == ';')
            ++next;
        out += value > 0 && value < 0x80 ? char(value) : '?';
        at = next;
    }
    return out;
}

} // namespace

bool svgIsInert(std::string_view svg)
{
    static const std::regex active(R"(<\s*script|<\s*foreignobject|<!entity|\son[a-z]+\s*=)");
    if (std::regex_search(asciiLowered(svg), active))
        return false;
    // A URL's scheme as a browser reads it: references decoded, tabs and line breaks dropped.
    std::string url = asciiLowered(referencesDecoded(svg));
    std::erase_if(url, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    return url.find("javascript:") == std::string::npos;
}

} // namespace morvane::backend
