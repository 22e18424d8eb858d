/*
 * Converts native strings to UTF-8 for the log and numbers to native decimal text. Only the
 * Windows branch decodes UTF-16; elsewhere the bytes pass through unchanged.
 */
#include "updater_text.h"

namespace morvane::updater {

namespace {

// Called only from the Windows branch of toUtf8, hence the attribute. It does not check for
// surrogates, so the caller must replace them first.
[[maybe_unused]] void appendCodePoint(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string toUtf8(const NativeString &text)
{
#ifdef _WIN32
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = static_cast<char16_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The extra increment skips the low half.
                appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendCodePoint(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
    }
    return out;
#else
    return text;
#endif
}

NativeString toNativeDecimal(std::uint32_t value)
{
    NativeString digits;
    // Runs at least once so that 0 gives "0"; digits come out lowest first, so each goes in front.
    do {
        digits.insert(digits.begin(), static_cast<NativeChar>('0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

} // namespace morvane::updater
