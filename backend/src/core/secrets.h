#pragma once

#include <filesystem>
#include <string>

namespace morvane::backend {

struct Secrets
{
    std::string jwtSecret;
    std::string anonKey;
    std::string serviceKey;
    // 32 raw bytes: the password safe's account-mode seeds are sealed under keys derived with it.
    // Losing it loses every account-mode seed; it lives nowhere else (never in the database).
    std::string safeAccountKey;
    // 32 raw bytes: the linked calendars' credentials are sealed under it (AES-256-GCM).
    std::string calendarKey;
};

// Reads <dataDir>/secrets.json, making it (mode 0600) with fresh random values on first start; a
// file from before a key was added gets that key, the other values kept.
Secrets loadOrCreateSecrets(const std::filesystem::path &dataDir);

} // namespace morvane::backend
