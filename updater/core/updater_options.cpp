/*
 * Turns the command line into an option map and reads the process id from its text. Neither
 * function reports errors itself: absent options are simply not in the map, and an unusable id
 * comes back as null.
 */
#include "updater_options.h"

namespace morvane::updater {

UpdaterOptions ParseOptions(const std::vector<NativeString> &tokens)
{
    UpdaterOptions options;
    std::size_t i = 1;
    while (i < tokens.size()) {
        const NativeString &token = tokens[i];
        // A "--" token in last place has no value and is skipped. For "--log --pid 5", "--log"
        // takes "--pid" and the 5 is passed over.
        if (token.size() >= 2 && token[0] == '-' && token[1] == '-' && i + 1 < tokens.size()) {
            options[token] = tokens[i + 1];
            i += 2;
        } else {
            ++i;
        }
    }
    return options;
}

std::optional<std::uint32_t> parseProcessId(const NativeString &text)
{
    std::size_t i = 0;
    // The white space the C locale's isspace accepts.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t firstDigit = i;
    std::uint64_t value = 0;
    bool overflow = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Clamping at each step keeps the next multiplication by ten within 64 bits, however many
        // digits follow.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
        ++i;
    }
    if (i == firstDigit || i != text.size())
        return std::nullopt;
    std::uint32_t pid = overflow ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    // Negation wraps modulo 2^32, so "-1" gives 4294967295; a saturated value keeps its maximum
    // whatever the sign.
    if (negative && !overflow)
        pid = static_cast<std::uint32_t>(0u - pid);
    if (pid == 0)
        return std::nullopt;
    return pid;
}

} // namespace morvane::updater
