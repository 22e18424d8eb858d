#include "core/email_address.h"

#include <cstddef>

namespace morvane::backend {

namespace {

// Controls (C0, DEL, C1), blanks of every width, separators and the invisible format characters
// (soft hyphen, zero-width ones, direction marks and overrides, word joiners, the byte-order mark):
// the same set as public.email_address_valid.
bool refusedInAddress(char32_t code)
{
    return code <= 0x20 || (code >= 0x7f && code <= 0xa0) || code == 0xad || code == 0x1680 || code == 0x180e
           || (code >= 0x2000 && code <= 0x200f) || (code >= 0x2028 && code <= 0x202f)
           || (code >= 0x205f && code <= 0x2064) || (code >= 0x2066 && code <= 0x206f) || code == 0x3000
           || code == 0xfeff;
}

} // namespace

bool validEmailAddress(std::string_view address)
{
    if (address.empty() || address.size() > 255)
        return false;
    std::size_t at = std::string_view::npos;
    for (std::size_t i = 0; i < address.size();) {
        const auto lead = static_cast<unsigned char>(address[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        if (length == 0 || i + length > address.size())
            return false;
        char32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(address[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and values past Unicode are no UTF-8.
        if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000)
            || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff || refusedInAddress(code))
            return false;
        if (code == '@') {
            if (at != std::string_view::npos)
                return false;
            at = i;
        }
        i += length;
    }
    if (at == std::string_view::npos || at == 0)
        return false;
    // A dot inside the domain: something before it and after it.
    const std::string_view domain = address.substr(at + 1);
    const std::size_t dot = domain.find('.', 1);
    return dot != std::string_view::npos && dot + 1 < domain.size();
}

} // namespace morvane::backend
