#pragma once

#include <filesystem>
#include <string>

namespace morvane::backend {

struct Secrets
{
    std::string jwtSecret;
    std::string anonKey;
    std::string serviceKey;
};

// Reads <dataDir>/secrets.json, making it (mode 0600) with fresh random values on first start.
Secrets loadOrCreateSecrets(const std::filesystem::path &dataDir);

} // namespace morvane::backend
