#include "core/secrets.h"

#include "core/crypto.h"
#include "core/jwt.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace morvane::backend {

namespace {

// Created with 0600 from the start, so the secrets are never readable by others, not even briefly,
// and renamed over the old file, so a crash leaves one whole file.
void writeSecrets(const std::filesystem::path &dataDir, const Secrets &secrets)
{
    const std::string text = nlohmann::json{{"jwt_secret", secrets.jwtSecret},
                                            {"anon_key", secrets.anonKey},
                                            {"service_key", secrets.serviceKey},
                                            {"safe_account_key", base64UrlEncode(secrets.safeAccountKey)},
                                            {"calendar_key", base64UrlEncode(secrets.calendarKey)}}
                                 .dump(2);
    const auto temp = dataDir / "secrets.json.tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot write " + temp.string());
    }
    ::close(fd);
    std::filesystem::rename(temp, dataDir / "secrets.json");
}

} // namespace

Secrets loadOrCreateSecrets(const std::filesystem::path &dataDir)
{
    const auto path = dataDir / "secrets.json";
    if (std::filesystem::exists(path)) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        const auto stored = nlohmann::json::parse(text.str(), nullptr, false);
        if (!stored.is_object() || !stored["jwt_secret"].is_string() || !stored["anon_key"].is_string()
            || !stored["service_key"].is_string())
            throw std::runtime_error("secrets.json is damaged: " + path.string());
        Secrets secrets{stored["jwt_secret"], stored["anon_key"], stored["service_key"], {}, {}};
        bool added = false;
        // A missing key is made; a damaged one is never replaced: a new key would silently orphan
        // everything sealed under the old one.
        const auto readKey = [&](const char *name, std::string &key) {
            const auto found = stored.find(name);
            if (found == stored.end()) {
                key = randomBytes(32);
                added = true;
            } else if (!found->is_string() || !base64UrlDecode(found->get<std::string>(), key) || key.size() != 32) {
                throw std::runtime_error("secrets.json is damaged: " + path.string());
            }
        };
        readKey("safe_account_key", secrets.safeAccountKey);
        readKey("calendar_key", secrets.calendarKey);
        if (added)
            writeSecrets(dataDir, secrets);
        return secrets;
    }
    Secrets secrets;
    secrets.jwtSecret = randomToken(48);
    const Jwt jwt(secrets.jwtSecret);
    const long long now = nowSeconds();
    const long long tenYears = 10LL * 365 * 24 * 3600;
    secrets.anonKey = jwt.sign({{"iss", "morvane-local"}, {"role", "anon"}, {"iat", now}, {"exp", now + tenYears}});
    secrets.serviceKey =
        jwt.sign({{"iss", "morvane-local"}, {"role", "service_role"}, {"iat", now}, {"exp", now + tenYears}});
    secrets.safeAccountKey = randomBytes(32);
    secrets.calendarKey = randomBytes(32);
    writeSecrets(dataDir, secrets);
    return secrets;
}

} // namespace morvane::backend
