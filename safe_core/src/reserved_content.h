#pragma once

#include "safe_json.h"

#include <string>
#include <string_view>

namespace morvane::safe {

// The plaintext of a safe entry. Its texts are wiped when it goes away.
class ReservedContent final
{
public:
    ReservedContent(std::string title, std::string username, std::string password, std::string notes);
    ~ReservedContent();

    // No move: a moved-from short string keeps its characters where the destructor cannot wipe them.
    ReservedContent(const ReservedContent &) = default;
    ReservedContent &operator=(const ReservedContent &) = delete;
    ReservedContent &operator=(ReservedContent &&) = delete;

    // Exactly the four keys, each a text; FormatError "Contenuto riservato non valido." otherwise.
    static ReservedContent fromJson(const SecretJson &object);
    // The same from the JSON text itself, which must be UTF-8 and nothing but that one object.
    static ReservedContent fromJsonText(std::string_view text);
    // The four keys in their fixed order: title, username, password, notes.
    SecretJson toJson() const;

    const std::string &title() const { return m_title; }
    const std::string &username() const { return m_username; }
    const std::string &password() const { return m_password; }
    const std::string &notes() const { return m_notes; }

    bool operator==(const ReservedContent &) const = default;

private:
    ReservedContent() = default;

    std::string m_title;
    std::string m_username;
    std::string m_password;
    std::string m_notes;
};

} // namespace morvane::safe
