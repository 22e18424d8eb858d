#include "core/slow_work.h"

namespace morvane::backend {

SlowWorkGate::Place::~Place()
{
    if (m_gate)
        m_gate->leave(m_company);
}

void SlowWorkGate::configure(int perCompany, int total)
{
    std::lock_guard lock(m_mutex);
    m_perCompany = perCompany;
    m_total = total;
}

std::optional<SlowWorkGate::Place> SlowWorkGate::enter(const std::string &company, Full &full)
{
    std::lock_guard lock(m_mutex);
    int &held = m_byCompany[company];
    if (held >= m_perCompany) {
        full = Full::Company;
        return std::nullopt;
    }
    if (m_taken >= m_total) {
        full = Full::Total;
        if (held == 0)
            m_byCompany.erase(company);
        return std::nullopt;
    }
    ++held;
    ++m_taken;
    full = Full::None;
    return Place(*this, company);
}

int SlowWorkGate::taken()
{
    std::lock_guard lock(m_mutex);
    return m_taken;
}

void SlowWorkGate::leave(const std::string &company)
{
    std::lock_guard lock(m_mutex);
    --m_taken;
    const auto it = m_byCompany.find(company);
    if (it != m_byCompany.end() && --it->second <= 0)
        m_byCompany.erase(it);
}

} // namespace morvane::backend
