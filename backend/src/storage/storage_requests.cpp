/*
 * Turns upload header values into the form that is stored and compared. These are functions on
 * text alone, with no state and no I/O. normalisedMediaType parses a type strictly, while
 * mimeTypeAllowed and isSvgType merely cut at the first semicolon and compare in lower case.
 */
#include "storage/storage_requests.h"

#include "core/http.h"

#include <algorithm>
#include <cctype>

namespace morvane::backend {

namespace {

bool isTokenChar(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

} // namespace

bool mimeTypeAllowed(const std::string &allowedLiteral, const std::string &contentType)
{
    std::string type = asciiLowered(contentType.substr(0, contentType.find(';')));
    // For blank text find_last_not_of returns npos, and npos + 1 is 0, so everything is erased.
    type.erase(type.find_last_not_of(" \t") + 1);
    type.erase(0, type.find_first_not_of(" \t"));
    const std::string inside = allowedLiteral.size() >= 2 ? allowedLiteral.substr(1, allowedLiteral.size() - 2) : std::string();
    if (inside.empty())
        return true;
    std::size_t start = 0;
    // comma is capped at the size, so the last entry is read too; start then becomes size + 1 and
    // ends the loop.
    while (start <= inside.size()) {
        const std::size_t comma = std::min(inside.find(',', start), inside.size());
        std::string entry = inside.substr(start, comma - start);
        if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"')
            entry = entry.substr(1, entry.size() - 2);
        entry = asciiLowered(entry);
        if (entry == type || (entry.size() > 2 && entry.compare(entry.size() - 2, 2, "/*") == 0
                              && type.compare(0, entry.size() - 1, entry, 0, entry.size() - 1) == 0))
            return true;
        start = comma + 1;
    }
    return false;
}

// For example, Text/HTML ; Charset="UTF-8"; q=1 becomes text/html; charset=utf-8.
std::optional<std::string> normalisedMediaType(std::string_view value)
{
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t'))
            ++at;
    };
    const auto token = [&] {
        const std::size_t start = at;
        while (at < value.size() && isTokenChar(static_cast<unsigned char>(value[at])))
            ++at;
        return asciiLowered(value.substr(start, at - start));
    };
    skipSpace();
    const std::string type = token();
    if (type.empty() || at >= value.size() || value[at] != '/')
        return std::nullopt;
    ++at;
    const std::string subtype = token();
    if (subtype.empty())
        return std::nullopt;
    std::string charset;
    for (;;) {
        skipSpace();
        if (at == value.size())
            break;
        // A comma after the type ends up here, which is how a list of types is refused.
        if (value[at] != ';')
            return std::nullopt;
        ++at;
        skipSpace();
        // A trailing semicolon with nothing behind it is accepted.
        if (at == value.size())
            break;
        const std::string name = token();
        if (name.empty() || at >= value.size() || value[at] != '=')
            return std::nullopt;
        ++at;
        std::string parameter;
        if (at < value.size() && value[at] == '"') {
            for (++at; at < value.size() && value[at] != '"'; ++at) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the text.
                if (value[at] == '\\' && at + 1 < value.size())
                    ++at;
                if (static_cast<unsigned char>(value[at]) < 0x20 && value[at] != '\t')
                    return std::nullopt;
                parameter += value[at];
            }
            // The closing quote is missing.
            if (at == value.size())
                return std::nullopt;
            ++at;
        } else {
            parameter = token();
            if (parameter.empty())
                return std::nullopt;
        }
        // A charset that is not a plain token is dropped without refusing the type. If several are
        // given, the last usable one wins.
        if (name == "charset" && std::all_of(parameter.begin(), parameter.end(),
                                             [](unsigned char c) { return isTokenChar(c); }))
            charset = asciiLowered(parameter);
    }
    return type + "/" + subtype + (charset.empty() ? "" : "; charset=" + charset);
}

std::string storedCacheControl(const std::string &header)
{
    if (header.empty())
        return "max-age=3600";
    if (std::all_of(header.begin(), header.end(), [](unsigned char c) { return std::isdigit(c); }))
        return "max-age=" + header;
    return header;
}

bool isSvgType(const std::string &contentType)
{
    std::string type = asciiLowered(contentType.substr(0, contentType.find(';')));
    type.erase(type.find_last_not_of(" \t") + 1);
    return type == "image/svg+xml";
}

} // namespace morvane::backend
