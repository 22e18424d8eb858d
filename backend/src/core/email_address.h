#pragma once

#include <string_view>

namespace morvane::backend {

// The one reading of an e-mail address that every route takes (sign-up, recovery, invitations),
// as public.email_address_valid reads it in the database: at most 255 bytes of UTF-8, one '@'
// with something before it and a dot inside what follows, and no control character, blank, line
// or paragraph separator or invisible formatting character anywhere (an address is taken as sent,
// never trimmed). Such characters are no part of an address a mail server delivers to, and one
// kept would reach mail headers, logs and the address a member is shown.
bool validEmailAddress(std::string_view address);

} // namespace morvane::backend
