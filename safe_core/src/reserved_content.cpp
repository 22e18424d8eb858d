#include "reserved_content.h"

#include "safe_errors.h"
#include "safe_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvane::safe {

namespace {

constexpr std::array<std::string_view, 4> kKeys = {"title", "username", "password", "notes"};

// Bytes a JSON string holds as they are: ASCII from space on, except the quote and the backslash.
constexpr std::array<bool, 256> plainBytes()
{
    std::array<bool, 256> plain{};
    for (int byte = 0x20; byte < 0x80; ++byte)
        plain[byte] = byte != '"' && byte != '\\';
    return plain;
}
constexpr auto kPlain = plainBytes();

// Whether eight bytes hold one that is not plain (a control character, '"', '\\' or a byte of
// a multi-byte character), tested on the whole word at once. It may also answer true for a
// plain byte above a special one, never false for a special one: the bytes are then looked at
// one by one.
constexpr bool hasSpecialByte(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const auto hasZero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    const std::uint64_t below = (word - ones * 0x20) & ~word & highs;
    return (below | hasZero(word ^ (ones * '"')) | hasZero(word ^ (ones * '\\')) | (word & highs)) != 0;
}

[[noreturn]] void invalid() { throw FormatError("Contenuto riservato non valido."); }

// Reads the one shape a content has, {"title":…,"username":…,"password":…,"notes":…} in any
// order, straight into the texts it returns: no document, no token copies. The text is untrusted
// (anyone holding the area key can seal any bytes), so it follows JSON's grammar to the letter
// and refuses whatever the general parser refuses: other values, nesting, raw control
// characters, malformed UTF-8, bad escapes and lone surrogates, anything after the object.
class ContentReader
{
public:
    explicit ContentReader(std::string_view text)
        : m_text(text)
    {
    }

    // Fills the four texts; false for any text that is not exactly such an object.
    bool read(std::array<std::string *, 4> values)
    {
        // A byte-order mark at the very start is skipped, as the general parser does.
        if (m_text.starts_with("\xEF\xBB\xBF"))
            m_at = 3;
        std::array<bool, 4> seen{};
        if (!expect('{'))
            return false;
        std::string key;
        do {
            key.clear();
            skipSpace();
            if (!readString(key))
                return false;
            const auto known = std::find(kKeys.begin(), kKeys.end(), key);
            if (known == kKeys.end() || !expect(':'))
                return false;
            const auto index = std::size_t(known - kKeys.begin());
            // A repeated key keeps its last value, as a parsed document would.
            wipe(*values[index]);
            skipSpace();
            if (!readString(*values[index]))
                return false;
            seen[index] = true;
            skipSpace();
        } while (take(','));
        if (!take('}'))
            return false;
        skipSpace();
        return m_at == m_text.size() && std::find(seen.begin(), seen.end(), false) == seen.end();
    }

private:
    int peek() const { return m_at < m_text.size() ? static_cast<unsigned char>(m_text[m_at]) : -1; }
    bool take(char c)
    {
        if (peek() != static_cast<unsigned char>(c))
            return false;
        ++m_at;
        return true;
    }
    bool expect(char c)
    {
        skipSpace();
        return take(c);
    }
    void skipSpace()
    {
        while (m_at < m_text.size()
               && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    // Four hex digits of a \u escape.
    int hexUnit()
    {
        if (m_text.size() - m_at < 4)
            return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            const int digit = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : -1;
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    }

    static void appendUtf8(std::string &out, char32_t c)
    {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }

    // One JSON string appended to `out`. The raw text is found and checked first, so `out` is
    // reserved once and never reallocates: a plaintext leaves no copy in a freed buffer.
    bool readString(std::string &out)
    {
        if (!take('"'))
            return false;
        const std::size_t begin = m_at;
        bool escaped = false;
        while (true) {
            // Runs of plain ASCII are the common case: skipped in a tight loop.
            const auto *const bytes = reinterpret_cast<const unsigned char *>(m_text.data());
            std::size_t at = m_at; // a local: the bytes read could alias a member
            for (std::uint64_t word = 0; m_text.size() - at >= 8; at += 8) {
                std::memcpy(&word, bytes + at, 8);
                if (hasSpecialByte(word))
                    break;
            }
            while (at < m_text.size() && kPlain[bytes[at]])
                ++at;
            m_at = at;
            if (m_at >= m_text.size())
                return false;
            const auto byte = static_cast<unsigned char>(m_text[m_at]);
            if (byte == '"')
                break;
            if (byte < 0x20)
                return false;
            if (byte == '\\') {
                // The escape's letter is checked while decoding; a backslash at the very end has none.
                if (m_text.size() - m_at < 2)
                    return false;
                escaped = true;
                m_at += 2;
                continue;
            }
            if (byte < 0x80) {
                ++m_at;
                continue;
            }
            std::size_t next = m_at;
            if (!utf16Length(nextSequence(next)))
                return false;
            m_at = next;
        }
        const std::size_t end = m_at++;
        if (!escaped) {
            out.assign(m_text.data() + begin, end - begin);
            return true;
        }
        // Escapes only shorten the text.
        out.reserve(out.size() + (end - begin));
        const std::size_t resume = m_at;
        m_at = begin;
        while (m_at < end) {
            const char c = m_text[m_at++];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (m_at >= end)
                return false;
            switch (m_text[m_at++]) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                const int unit = hexUnit();
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                    return false;
                char32_t c32 = char32_t(unit);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (m_at + 2 > end || m_text[m_at] != '\\' || m_text[m_at + 1] != 'u')
                        return false;
                    m_at += 2;
                    const int low = hexUnit();
                    if (low < 0xDC00 || low > 0xDFFF)
                        return false;
                    c32 = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                }
                if (m_at > end)
                    return false;
                appendUtf8(out, c32);
                break;
            }
            default:
                return false;
            }
        }
        m_at = resume;
        return true;
    }

    // The bytes of the UTF-8 sequence its lead byte at `at` announces (fewer at the end of the
    // text); `at` moves past them.
    std::string_view nextSequence(std::size_t &at) const
    {
        const auto lead = static_cast<unsigned char>(m_text[at]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const std::string_view sequence = m_text.substr(at, length);
        at += sequence.size();
        return sequence;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

} // namespace

ReservedContent::ReservedContent(std::string title, std::string username, std::string password, std::string notes)
    : m_title(title)
    , m_username(username)
    , m_password(password)
    , m_notes(notes)
{
    // Copied, then wiped: a moved-from short string would keep its characters.
    wipe(title);
    wipe(username);
    wipe(password);
    wipe(notes);
}

ReservedContent::~ReservedContent()
{
    wipe(m_title);
    wipe(m_username);
    wipe(m_password);
    wipe(m_notes);
}

ReservedContent ReservedContent::fromJson(const SecretJson &object)
{
    if (!object.is_object())
        invalid();
    WipedString text;
    try {
        text = compactJson(object);
    } catch (const FormatError &) {
        invalid();
    }
    return fromJsonText(std::string_view(text.data(), text.size()));
}

ReservedContent ReservedContent::fromJsonText(std::string_view text)
{
    // Read into the texts it returns; its destructor wipes whatever a refusal left in them.
    ReservedContent content;
    if (!ContentReader(text).read({&content.m_title, &content.m_username, &content.m_password, &content.m_notes}))
        invalid();
    return content;
}

SecretJson ReservedContent::toJson() const
{
    SecretJson object = SecretJson::object();
    object["title"] = WipedString(m_title.data(), m_title.size());
    object["username"] = WipedString(m_username.data(), m_username.size());
    object["password"] = WipedString(m_password.data(), m_password.size());
    object["notes"] = WipedString(m_notes.data(), m_notes.size());
    return object;
}

} // namespace morvane::safe
