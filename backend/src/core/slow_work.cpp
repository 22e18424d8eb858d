#include "core/slow_work.h"

#include <algorithm>

namespace morvane::backend {

namespace {
constexpr std::chrono::hours kBudgetWindow{1};
}

SlowWorkGate::Place::~Place()
{
    if (m_gate)
        m_gate->leave(m_company);
}

void SlowWorkGate::configure(Limits limits)
{
    std::lock_guard lock(m_mutex);
    m_limits = limits;
}

int SlowWorkGate::heldBy(const std::string &company) const
{
    const auto found = m_byCompany.find(company);
    return found == m_byCompany.end() ? 0 : found->second;
}

void SlowWorkGate::grant(const std::string &company)
{
    ++m_byCompany[company];
    ++m_taken;
}

void SlowWorkGate::count(const std::string &company, Asker asker, std::chrono::steady_clock::time_point now)
{
    if (asker != Asker::Request || m_limits.perHour <= 0)
        return;
    m_hour[company].push_back(now);
    // Now and then companies whose places all left the hour are dropped, so the map stays small.
    if (++m_entries % 1024 != 0)
        return;
    for (auto it = m_hour.begin(); it != m_hour.end();)
        it = it->second.empty() || it->second.back() <= now - kBudgetWindow ? m_hour.erase(it) : std::next(it);
}

// Seconds until the company's hour holds one more place: when its oldest leaves the window.
long long SlowWorkGate::budgetWait(const std::string &company, std::chrono::steady_clock::time_point now)
{
    const auto found = m_hour.find(company);
    if (m_limits.perHour <= 0 || found == m_hour.end())
        return 0;
    Times &times = found->second;
    while (!times.empty() && times.front() <= now - kBudgetWindow)
        times.pop_front();
    if (times.size() < static_cast<std::size_t>(m_limits.perHour))
        return 0;
    const auto freeAt = times[times.size() - static_cast<std::size_t>(m_limits.perHour)] + kBudgetWindow;
    return std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(freeAt - now).count() + 1);
}

std::optional<SlowWorkGate::Place> SlowWorkGate::enter(const std::string &company, Refused &refused, Asker asker,
                                                        std::optional<std::chrono::milliseconds> patience)
{
    const auto now = std::chrono::steady_clock::now();
    std::unique_lock lock(m_mutex);
    refused = {Full::Total, m_limits.retryAfterSeconds};
    const int held = heldBy(company);
    if (asker == Asker::Request) {
        if (held >= m_limits.perCompany) {
            refused.full = Full::Company;
            return std::nullopt;
        }
        if (const long long wait = budgetWait(company, now); wait > 0) {
            refused = {Full::Budget, wait};
            return std::nullopt;
        }
    }
    // Free places went to the waiters that could take them (dispatch), so one still free is ours.
    if (held < m_limits.perCompany && m_taken < m_limits.total) {
        grant(company);
        count(company, asker, now);
        refused = {};
        return Place(*this, company);
    }

    const auto waitFor = patience.value_or(m_limits.patience);
    if (waitFor.count() <= 0 || m_limits.waiting <= 0)
        return std::nullopt;
    int live = 0;
    auto worst = m_waiters.end();
    int worstHeld = -1;
    for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
        if (it->granted || it->evicted)
            continue;
        if (it->company == company)
            return std::nullopt; // one waiter a company: its other requests are its own load
        ++live;
        // The waiter that gives way: its company holds the most places, the latest of those.
        if (const int other = heldBy(it->company); other >= worstHeld) {
            worst = it;
            worstHeld = other;
        }
    }
    if (live >= m_limits.waiting) {
        if (worst == m_waiters.end() || worstHeld <= held)
            return std::nullopt;
        worst->evicted = true;
        m_turn.notify_all();
    }
    const auto me = m_waiters.insert(m_waiters.end(), Waiter{company, asker});
    m_turn.wait_until(lock, now + waitFor, [&me] { return me->granted || me->evicted; });
    const bool granted = me->granted;
    m_waiters.erase(me);
    if (!granted)
        return std::nullopt;
    count(company, asker, std::chrono::steady_clock::now());
    refused = {};
    return Place(*this, company);
}

void SlowWorkGate::dispatch(std::unique_lock<std::mutex> &)
{
    bool granted = false;
    while (m_taken < m_limits.total) {
        auto best = m_waiters.end();
        int bestHeld = 0;
        for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
            if (it->granted || it->evicted)
                continue;
            const int held = heldBy(it->company);
            if (held >= m_limits.perCompany)
                continue;
            if (best == m_waiters.end() || held < bestHeld) {
                best = it;
                bestHeld = held;
            }
        }
        if (best == m_waiters.end())
            break;
        best->granted = true;
        grant(best->company);
        granted = true;
    }
    if (granted)
        m_turn.notify_all();
}

int SlowWorkGate::taken()
{
    std::lock_guard lock(m_mutex);
    return m_taken;
}

int SlowWorkGate::waiting()
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_waiters.begin(), m_waiters.end(),
                             [](const Waiter &waiter) { return !waiter.granted && !waiter.evicted; }));
}

void SlowWorkGate::leave(const std::string &company)
{
    std::unique_lock lock(m_mutex);
    --m_taken;
    const auto it = m_byCompany.find(company);
    if (it != m_byCompany.end() && --it->second <= 0)
        m_byCompany.erase(it);
    dispatch(lock);
}

} // namespace morvane::backend
