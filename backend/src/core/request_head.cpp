#include "core/request_head.h"

#include "core/http.h"

#include <algorithm>

namespace morvane::backend {

std::size_t headEnd(const std::string &buffer)
{
    const auto crlf = buffer.find("\r\n\r\n");
    const auto lf = buffer.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos)
        return std::string::npos;
    if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

Framing framingOf(std::string_view head)
{
    Framing framing;
    bool lengthSeen = false;
    int hosts = 0;
    for (std::size_t lf = head.find('\n'); lf != std::string_view::npos; lf = head.find('\n', lf + 1))
        if (lf == 0 || head[lf - 1] != '\r')
            framing.valid = false;
    const std::string text = asciiLowered(head);
    std::size_t start = text.find('\n');
    while (start != std::string::npos && start + 1 < text.size()) {
        const std::size_t end = text.find('\n', start + 1);
        std::string_view line(text.data() + start + 1, (end == std::string::npos ? text.size() : end) - start - 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view name = line.substr(0, colon);
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            if (name == "host" && ++hosts > 1)
                framing.valid = false;
            if (name == "transfer-encoding")
                framing.known = false;
            else if (name == "content-length") {
                // 1*DIGIT and nothing else: no sign, no list, no spaces inside; each length the same.
                const bool digits = !value.empty() && value.size() <= kMaxLengthDigits
                                    && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
                unsigned long long length = 0;
                for (const char c : digits ? value : std::string_view())
                    length = length * 10 + static_cast<unsigned long long>(c - '0');
                if (!digits || (lengthSeen && length != framing.length))
                    framing.valid = false;
                framing.length = length;
                lengthSeen = true;
            }
        }
        start = end;
    }
    return framing;
}

} // namespace morvane::backend
