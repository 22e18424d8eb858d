#include "core/rate_limiter.h"

#include <algorithm>

namespace morvane::backend {

bool RateLimiter::allow(const std::string &key, int limit, std::chrono::seconds window)
{
    if (limit <= 0)
        return true;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    dropStale(now, window);
    auto &attempts = m_attempts[key];
    while (!attempts.empty() && attempts.front() <= now - window)
        attempts.pop_front();
    if (attempts.size() >= static_cast<std::size_t>(limit))
        return false;
    attempts.push_back(now);
    return true;
}

} // namespace morvane::backend

namespace morvane::backend {

void RateLimiter::dropStale(std::chrono::steady_clock::time_point now, std::chrono::seconds window)
{
    // Now and then keys whose attempts all left the window are dropped, so the map stays small.
    if (++m_calls % 1024 != 0)
        return;
    for (auto it = m_attempts.begin(); it != m_attempts.end();) {
        if (it->second.empty() || it->second.back() <= now - window)
            it = m_attempts.erase(it);
        else
            ++it;
    }
}

std::size_t RateLimiter::count(const std::string &key, std::chrono::seconds window)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    const auto found = m_attempts.find(key);
    if (found == m_attempts.end())
        return 0;
    auto &attempts = found->second;
    while (!attempts.empty() && attempts.front() <= now - window)
        attempts.pop_front();
    return attempts.size();
}

void RateLimiter::note(const std::string &key)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    m_attempts[key].push_back(now);
}

long long RateLimiter::retryAfter(const std::string &key, int limit, std::chrono::seconds window)
{
    if (limit <= 0)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    const auto found = m_attempts.find(key);
    if (found == m_attempts.end())
        return 0;
    auto &attempts = found->second;
    while (!attempts.empty() && attempts.front() <= now - window)
        attempts.pop_front();
    if (attempts.size() < static_cast<std::size_t>(limit))
        return 0;
    const auto freeAt = attempts[attempts.size() - static_cast<std::size_t>(limit)] + window;
    return std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(freeAt - now).count() + 1);
}

} // namespace morvane::backend
