#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace morvane::backend {

// Places for slow work (a PIN's key derivation, a linked calendar's remote calls), per company and
// in total. Past its company's bound a request is refused at once. When every place is taken it
// may wait a short while in a small queue, at most one request of each company, holding a worker
// but no database connection; a freed place goes to the waiter whose company holds the fewest
// places, so a company holding none is served next however many places the others keep busy.
class SlowWorkGate final
{
public:
    enum class Full
    {
        None,
        Company, // the company holds all of its places: 429
        Budget,  // the company used its places of the hour: 429
        Total,   // every place is taken and no turn came in time: 503
    };

    struct Limits
    {
        int perCompany = 1;
        int total = 1;
        // Requests waiting at once for a place, in all (one per company); 0: none waits.
        int waiting = 0;
        // The longest a request waits for a place; a place is held for seconds at most.
        std::chrono::milliseconds patience{0};
        // Places a company's requests take per hour; 0: no bound.
        int perHour = 0;
        // Retry-After of a refusal for want of a place.
        int retryAfterSeconds = 1;
    };

    struct Refused
    {
        Full full = Full::None;
        long long retryAfterSeconds = 0;
    };

    // Who asks: a request of a company's user, counted in its hour's places and refused at once
    // past its company's bound; or the backend's own periodic work, not counted, which waits for
    // the company's own place too.
    enum class Asker
    {
        Request,
        Backend,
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

    void configure(Limits limits);
    // A place for the company, or nullopt with `refused` telling which bound refused it and when
    // to ask again. `patience` overrides the configured one (the backend's own work waits longer).
    std::optional<Place> enter(const std::string &company, Refused &refused, Asker asker = Asker::Request,
                               std::optional<std::chrono::milliseconds> patience = std::nullopt);
    // Places taken right now, in all; requests waiting for one.
    int taken();
    int waiting();

private:
    struct Waiter
    {
        std::string company;
        Asker asker;
        bool granted = false;
        bool evicted = false;
    };
    using Times = std::deque<std::chrono::steady_clock::time_point>;

    void leave(const std::string &company);
    // Hands free places to the waiters that may take them, the company holding fewest first.
    void dispatch(std::unique_lock<std::mutex> &lock);
    int heldBy(const std::string &company) const;
    void grant(const std::string &company);
    void count(const std::string &company, Asker asker, std::chrono::steady_clock::time_point now);
    long long budgetWait(const std::string &company, std::chrono::steady_clock::time_point now);

    std::mutex m_mutex;
    std::condition_variable m_turn;
    Limits m_limits;
    int m_taken = 0;
    std::unordered_map<std::string, int> m_byCompany;
    std::list<Waiter> m_waiters; // in the order they came
    std::unordered_map<std::string, Times> m_hour;
    std::size_t m_entries = 0;
};

} // namespace morvane::backend
