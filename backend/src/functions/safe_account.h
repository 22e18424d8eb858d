#pragma once

#include <string>

namespace morvane::backend {

// The password safe's 32-byte server key (secrets.json), set once at start before any request:
// the safe-account function derives every key of the account-mode seeds with it.
void setSafeAccountKey(std::string key);

} // namespace morvane::backend
