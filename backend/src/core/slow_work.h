#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace morvane::backend {

// Places for slow work (a PIN's key derivation, a linked calendar's remote calls), per company and
// in total. A request that finds no place is refused at once: waiting for one would hold a worker
// while others of the same company pile up behind it.
class SlowWorkGate final
{
public:
    enum class Full
    {
        None,
        Company, // the company holds all of its places: 429
        Total,   // every place is taken: 503
    };

    // A place held until it ends.
    class Place final
    {
    public:
        Place(SlowWorkGate &gate, std::string company) : m_gate(&gate), m_company(std::move(company)) {}
        Place(Place &&other) noexcept : m_gate(other.m_gate), m_company(std::move(other.m_company)) { other.m_gate = nullptr; }
        Place(const Place &) = delete;
        Place &operator=(const Place &) = delete;
        Place &operator=(Place &&) = delete;
        ~Place();

    private:
        SlowWorkGate *m_gate;
        std::string m_company;
    };

    void configure(int perCompany, int total);
    // A place for the company, or nullopt with `full` telling which bound refused it.
    std::optional<Place> enter(const std::string &company, Full &full);
    // Places taken right now, in all.
    int taken();

private:
    void leave(const std::string &company);

    std::mutex m_mutex;
    int m_perCompany = 1;
    int m_total = 1;
    int m_taken = 0;
    std::unordered_map<std::string, int> m_byCompany;
};

} // namespace morvane::backend
