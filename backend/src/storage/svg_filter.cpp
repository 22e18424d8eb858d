#include "storage/svg_filter.h"

#include "core/http.h"

#include <algorithm>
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

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

std::size_t spacesFrom(std::string_view text, std::size_t at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// Lower-cased `text` holds a script or foreignObject element, an entity declaration or an event
// handler attribute (a blank, "on", letters, blanks, "="). Scanned by hand, in one pass: the
// standard library's regular expressions recurse once for each blank they skip, and an upload
// with a "<" before some 30,000 blanks overflowed the server's stack.
bool holdsActiveMarkup(std::string_view text)
{
    if (text.find("<!entity") != std::string_view::npos)
        return true;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '<') {
            const std::string_view name = text.substr(spacesFrom(text, at + 1));
            if (name.starts_with("script") || name.starts_with("foreignobject"))
                return true;
        } else if (isSpace(text[at]) && text.compare(at + 1, 2, "on") == 0) {
            std::size_t end = at + 3;
            while (end < text.size() && isLetter(text[end]))
                ++end;
            if (end > at + 3) {
                end = spacesFrom(text, end);
                if (end < text.size() && text[end] == '=')
                    return true;
            }
        }
    }
    return false;
}

} // namespace

bool svgIsInert(std::string_view svg)
{
    if (holdsActiveMarkup(asciiLowered(svg)))
        return false;
    // A URL's scheme as a browser reads it: references decoded, tabs and line breaks dropped.
    std::string url = asciiLowered(referencesDecoded(svg));
    std::erase_if(url, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
    return url.find("javascript:") == std::string::npos;
}

} // namespace morvane::backend
