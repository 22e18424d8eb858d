#include "reserved_content.h"

#include "safe_errors.h"
#include "safe_text.h"
#include "text_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvane::safe {

namespace {

constexpr std::array<std::string_view, 4> kKeys = {"title", "username", "password", "notes"};

[[noreturn]] void invalid() { throw FormatError("Contenuto riservato non valido."); }

// Where a text lies in the plaintext.
struct TextRange
{
    std::size_t at = 0;
    std::size_t size = 0;
};

// Reads the one shape a content has, {"title":…,"username":…,"password":…,"notes":…} in any
// order, in place: a text without escapes is where it stands, an escaped one is decoded over
// itself (escapes only shorten a text), so no text is copied anywhere. The bytes are untrusted
// (anyone holding the area key can seal any bytes), so it follows JSON's grammar to the letter
// and refuses whatever the general parser refuses: other values, nesting, raw control
// characters, malformed UTF-8, bad escapes and lone surrogates, anything after the object.
class ContentReader
{
public:
    ContentReader(std::uint8_t *bytes, std::size_t size)
        : m_bytes(bytes)
        , m_size(size)
    {
    }

    // Finds the four texts; false for any bytes that are not exactly such an object.
    bool read(std::array<TextRange, 4> &texts)
    {
        switch (readWrittenLayout(texts)) {
        case Layout::Read:
            return true;
        case Layout::Refused:
            return false;
        case Layout::Other:
            break;
        }
        m_at = 0;
        return readAnyLayout(texts);
    }

private:
    enum class Layout
    {
        Read,
        Refused,
        Other,
    };

    // The layout this system writes, the keys in their order and no white space, read without
    // the general path's bookkeeping. Nothing is decoded until the whole layout matched, so on
    // Other the general path reads the bytes as they came; Refused is what it would say too.
    Layout readWrittenLayout(std::array<TextRange, 4> &texts)
    {
        std::array<bool, 4> escaped{};
        if (!takeLiteral(R"({"title":)") || !scanString(texts[0], escaped[0]) || !takeLiteral(R"(,"username":)")
            || !scanString(texts[1], escaped[1]) || !takeLiteral(R"(,"password":)")
            || !scanString(texts[2], escaped[2]) || !takeLiteral(R"(,"notes":)") || !scanString(texts[3], escaped[3]))
            return Layout::Other;
        if (!take('}') || m_at != m_size)
            return Layout::Other;
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (escaped[i] && !decodeInPlace(texts[i]))
                return Layout::Refused;
        return Layout::Read;
    }

    // A literal of known length, so the compiler compares it inline.
    template <std::size_t N>
    bool takeLiteral(const char (&literal)[N])
    {
        constexpr std::size_t length = N - 1;
        if (m_size - m_at < length || std::memcmp(m_bytes + m_at, literal, length) != 0)
            return false;
        m_at += length;
        return true;
    }

    // Any layout JSON allows.
    bool readAnyLayout(std::array<TextRange, 4> &texts)
    {
        // A byte-order mark at the very start is skipped, as the general parser does.
        if (m_size >= 3 && m_bytes[0] == 0xEF && m_bytes[1] == 0xBB && m_bytes[2] == 0xBF)
            m_at = 3;
        std::array<bool, 4> seen{};
        if (!expect('{'))
            return false;
        do {
            skipSpace();
            TextRange key;
            if (!readString(key))
                return false;
            const auto known = std::find(kKeys.begin(), kKeys.end(), view(key));
            if (known == kKeys.end() || !expect(':'))
                return false;
            const auto index = std::size_t(known - kKeys.begin());
            skipSpace();
            // A repeated key keeps its last value, as a parsed document would.
            if (!readString(texts[index]))
                return false;
            seen[index] = true;
            skipSpace();
        } while (take(','));
        if (!take('}'))
            return false;
        skipSpace();
        return m_at == m_size && std::find(seen.begin(), seen.end(), false) == seen.end();
    }

    std::string_view view(TextRange range) const
    {
        return {reinterpret_cast<const char *>(m_bytes) + range.at, range.size};
    }
    int peek() const { return m_at < m_size ? m_bytes[m_at] : -1; }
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
        while (m_at < m_size
               && (m_bytes[m_at] == ' ' || m_bytes[m_at] == '\t' || m_bytes[m_at] == '\n' || m_bytes[m_at] == '\r'))
            ++m_at;
    }

    // Four hex digits of a \u escape at `at`, before `end`; `at` moves past them.
    int hexUnit(std::size_t &at, std::size_t end) const
    {
        if (end - at < 4)
            return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t c = m_bytes[at++];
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

    // Writes a code point's UTF-8 at `at`, which moves past it.
    void putUtf8(std::size_t &at, char32_t c)
    {
        const auto put = [&](std::uint32_t byte) { m_bytes[at++] = static_cast<std::uint8_t>(byte); };
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }

    // One JSON string: its raw text is found and checked first, then its escapes, if any, are
    // decoded over it. `text` is where the decoded text lies.
    bool readString(TextRange &text)
    {
        bool escaped = false;
        if (!scanString(text, escaped))
            return false;
        return !escaped || decodeInPlace(text);
    }

    // The raw text of one JSON string (quotes not included) and whether it holds escapes; the
    // raw characters, UTF-8 included, are checked, the escapes are left to decodeInPlace.
    MORVANE_SAFE_ALWAYS_INLINE bool scanString(TextRange &raw, bool &escaped)
    {
        if (!take('"'))
            return false;
        const std::size_t begin = m_at;
        escaped = false;
        while (true) {
            // Runs of plain ASCII are the common case.
            m_at += scan::plainJsonPrefix(m_bytes + m_at, m_size - m_at);
            if (m_at >= m_size)
                return false;
            const std::uint8_t byte = m_bytes[m_at];
            if (byte == '"')
                break;
            if (byte < 0x20)
                return false;
            if (byte == '\\') {
                // The escape's letter is checked while decoding; a backslash at the very end has none.
                if (m_size - m_at < 2)
                    return false;
                escaped = true;
                m_at += 2;
                continue;
            }
            std::size_t next = m_at;
            if (!utf16Length(nextSequence(next)))
                return false;
            m_at = next;
        }
        raw = {begin, m_at - begin};
        ++m_at;
        return true;
    }

    // Decodes the escapes of a raw string over it; `text` then covers the decoded text.
    bool decodeInPlace(TextRange &text)
    {
        const std::size_t begin = text.at;
        const std::size_t end = text.at + text.size;
        // Writing never overtakes reading: every escape is longer than what it stands for.
        std::size_t from = begin;
        std::size_t to = begin;
        while (from < end) {
            const std::uint8_t c = m_bytes[from++];
            if (c != '\\') {
                m_bytes[to++] = c;
                continue;
            }
            if (from >= end)
                return false;
            switch (m_bytes[from++]) {
            case '"':
                m_bytes[to++] = '"';
                break;
            case '\\':
                m_bytes[to++] = '\\';
                break;
            case '/':
                m_bytes[to++] = '/';
                break;
            case 'b':
                m_bytes[to++] = '\b';
                break;
            case 'f':
                m_bytes[to++] = '\f';
                break;
            case 'n':
                m_bytes[to++] = '\n';
                break;
            case 'r':
                m_bytes[to++] = '\r';
                break;
            case 't':
                m_bytes[to++] = '\t';
                break;
            case 'u': {
                const int unit = hexUnit(from, end);
                if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                    return false;
                char32_t c32 = char32_t(unit);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (end - from < 2 || m_bytes[from] != '\\' || m_bytes[from + 1] != 'u')
                        return false;
                    from += 2;
                    const int low = hexUnit(from, end);
                    if (low < 0xDC00 || low > 0xDFFF)
                        return false;
                    c32 = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
                }
                putUtf8(to, c32);
                break;
            }
            default:
                return false;
            }
        }
        text = {begin, to - begin};
        return true;
    }

    // The bytes of the UTF-8 sequence its lead byte at `at` announces (fewer at the end of the
    // text); `at` moves past them.
    std::string_view nextSequence(std::size_t &at) const
    {
        const std::uint8_t lead = m_bytes[at];
        const std::size_t length = std::min<std::size_t>(lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1,
                                                         m_size - at);
        const std::string_view sequence(reinterpret_cast<const char *>(m_bytes) + at, length);
        at += length;
        return sequence;
    }

    std::uint8_t *m_bytes;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace

ReservedContent::ReservedContent(std::string title, std::string username, std::string password, std::string notes)
    : m_bytes(title.size() + username.size() + password.size() + notes.size())
{
    std::size_t at = 0;
    std::size_t index = 0;
    for (std::string *text : {&title, &username, &password, &notes}) {
        if (!text->empty())
            std::memcpy(m_bytes.data() + at, text->data(), text->size());
        m_texts[index++] = {at, text->size()};
        at += text->size();
        // Copied, then wiped: a moved-from short string would keep its characters.
        wipe(*text);
    }
}

ReservedContent::ReservedContent(SecureBuffer bytes)
    : m_bytes(std::move(bytes))
{
}

ReservedContent::ReservedContent(const ReservedContent &other)
    : m_bytes(other.m_bytes.data(), other.m_bytes.size())
    , m_texts(other.m_texts)
{
}

ReservedContent::ReservedContent(ReservedContent &&other) noexcept
    : m_bytes(std::move(other.m_bytes))
    , m_texts(other.m_texts)
{
    other.m_texts = {};
}

bool ReservedContent::operator==(const ReservedContent &other) const
{
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        if (text(i) != other.text(i))
            return false;
    return true;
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
    return fromPlaintext(SecureBuffer(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

ReservedContent ReservedContent::fromPlaintext(SecureBuffer plaintext)
{
    // Owned before reading: a refusal wipes whatever the reader decoded in place.
    ReservedContent content(std::move(plaintext));
    std::array<TextRange, 4> texts;
    if (!ContentReader(content.m_bytes.data(), content.m_bytes.size()).read(texts))
        invalid();
    for (std::size_t i = 0; i < texts.size(); ++i)
        content.m_texts[i] = {texts[i].at, texts[i].size};
    return content;
}

SecretJson ReservedContent::toJson() const
{
    SecretJson object = SecretJson::object();
    object["title"] = WipedString(title());
    object["username"] = WipedString(username());
    object["password"] = WipedString(password());
    object["notes"] = WipedString(notes());
    return object;
}

} // namespace morvane::safe
