#include "safe_json.h"

#include "safe_base64.h"
#include "safe_errors.h"
#include "safe_text.h"
#include "text_scan.h"

namespace morvane::safe {

namespace {

template <typename J>
typename J::string_t dump(const J &value)
{
    try {
        // ensure_ascii off: characters beyond ASCII stay UTF-8; strict: malformed UTF-8 throws.
        return value.dump(-1, ' ', false, J::error_handler_t::strict);
    } catch (const nlohmann::detail::exception &) {
        throw FormatError("Testo non valido.");
    }
}

} // namespace

std::string compactJson(const Json &value) { return dump(value); }

WipedString compactJson(const SecretJson &value) { return dump(value); }

void appendJsonString(std::string &out, std::string_view text)
{
    if (!utf16Length(text))
        throw FormatError("Testo non valido.");
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    const auto *const bytes = reinterpret_cast<const unsigned char *>(text.data());
    std::size_t run = 0; // start of the characters copied as they are
    for (std::size_t i = 0; (i += scan::plainJsonPrefix(bytes + i, text.size() - i)) < text.size(); ++i) {
        const auto byte = bytes[i];
        // Past ASCII: UTF-8 stays as it is.
        if (byte >= 0x80)
            continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        out.push_back('\\');
        switch (byte) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '\b':
            out.push_back('b');
            break;
        case '\t':
            out.push_back('t');
            break;
        case '\n':
            out.push_back('n');
            break;
        case '\f':
            out.push_back('f');
            break;
        case '\r':
            out.push_back('r');
            break;
        default:
            out.append("u00");
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

std::optional<Json> parseJsonObject(std::string_view text)
{
    // No exceptions: the parser's own messages are English and never reach anyone.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    return parsed;
}


std::optional<std::vector<std::uint8_t>> base64Field(const Json &value, std::size_t maximumCharacters)
{
    if (!value.is_string())
        return std::nullopt;
    const auto &text = value.get_ref<const std::string &>();
    // Base64 is ASCII: a longer text in bytes is either longer in characters or not base64.
    if (text.size() > maximumCharacters)
        return std::nullopt;
    return decodeBase64(text);
}

} // namespace morvane::safe
