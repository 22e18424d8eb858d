#pragma once

#include "safe_json.h"
#include "secure_buffer.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace morvane::safe {

// The plaintext of a safe entry. Its four texts live in one buffer, wiped when it goes away.
class ReservedContent final
{
public:
    ReservedContent(std::string title, std::string username, std::string password, std::string notes);

    ReservedContent(const ReservedContent &other);
    // The other is left with four empty texts.
    ReservedContent(ReservedContent &&other) noexcept;
    ReservedContent &operator=(const ReservedContent &) = delete;
    ReservedContent &operator=(ReservedContent &&) = delete;

    // Exactly the four keys, each a text; FormatError "Contenuto riservato non valido." otherwise.
    static ReservedContent fromJson(const SecretJson &object);
    // The same from the JSON text itself, which must be UTF-8 and nothing but that one object.
    static ReservedContent fromJsonText(std::string_view text);
    // The same from a decrypted plaintext, read in place: the content keeps the buffer, so the
    // texts need no copies of their own, and wipes it with them.
    static ReservedContent fromPlaintext(SecureBuffer plaintext);
    // The four keys in their fixed order: title, username, password, notes.
    SecretJson toJson() const;

    // Valid while the content lives.
    std::string_view title() const { return text(0); }
    std::string_view username() const { return text(1); }
    std::string_view password() const { return text(2); }
    std::string_view notes() const { return text(3); }

    bool operator==(const ReservedContent &other) const;

private:
    // Where a text lies in the buffer.
    struct Span
    {
        std::size_t at = 0;
        std::size_t size = 0;
    };

    explicit ReservedContent(SecureBuffer bytes);

    std::string_view text(std::size_t index) const
    {
        return {reinterpret_cast<const char *>(m_bytes.data()) + m_texts[index].at, m_texts[index].size};
    }

    SecureBuffer m_bytes;
    std::array<Span, 4> m_texts{};
};

} // namespace morvane::safe
