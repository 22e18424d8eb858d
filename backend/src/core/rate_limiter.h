#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace morvane::backend {

// Counts attempts per key (an address, a client's IP) in a sliding window, in memory: one
// server answers for its own clients, and a restart forgets nothing that matters for long.
class RateLimiter final
{
public:
    // Records an attempt and answers whether it stays within `limit` per `window`; a limit of 0
    // lets everything through.
    bool allow(const std::string &key, int limit, std::chrono::seconds window);
    // How many attempts the key made within the window, without recording one.
    std::size_t count(const std::string &key, std::chrono::seconds window);
    // Records an attempt without a limit (failures counted for a later decision).
    void note(const std::string &key);
    // Seconds until the key may make one more attempt within `limit` per `window`: when the
    // attempt that must leave the window leaves it; 0 when one fits now.
    long long retryAfter(const std::string &key, int limit, std::chrono::seconds window);

private:
    void dropStale(std::chrono::steady_clock::time_point now, std::chrono::seconds window);

    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<std::chrono::steady_clock::time_point>> m_attempts;
    std::size_t m_calls = 0;
};

} // namespace morvane::backend
