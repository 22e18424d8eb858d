/*
 * Simulates time with one millisecond counter and a list of raw pointers to the timers alive.
 * Timers enroll themselves on construction and leave on destruction, while advance() repeatedly
 * picks the earliest due one, moves the counter to its due time and runs its callback. Clock and
 * timers may be destroyed in either order, because the clock's destructor cuts the link in each
 * remaining timer.
 */
#include "support/fake_clock.h"

#include <algorithm>

class FakeClock::FakeTimer final : public Timer
{
public:
    FakeTimer(FakeClock *clock, std::function<void()> onTimeout) : clock(clock), callback(std::move(onTimeout))
    {
        clock->m_timers.append(this);
    }
    ~FakeTimer() override
    {
        if (clock)
            clock->m_timers.removeOne(this);
    }

    void start(std::chrono::milliseconds interval, Mode mode) override
    {
        if (!clock)
            return;
        intervalMs = std::max<qint64>(interval.count(), 0);
        repeating = mode == Mode::Repeating;
        dueMs = clock->m_nowMs + intervalMs;
        // Later starts get larger numbers, so timers due at the same millisecond fire in the order
        // they were started.
        sequence = clock->m_nextSequence++;
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }

    FakeClock *clock;
    std::function<void()> callback;
    qint64 intervalMs = 0;
    qint64 dueMs = 0;
    quint64 sequence = 0;
    bool repeating = false;
    bool active = false;
};

FakeClock::FakeClock(QDateTime start) : m_nowMs(start.toMSecsSinceEpoch()) {}

FakeClock::~FakeClock()
{
    for (FakeTimer *timer : m_timers)
        timer->clock = nullptr;
}

std::unique_ptr<Timer> FakeClock::createTimer(std::function<void()> onTimeout)
{
    return std::make_unique<FakeTimer>(this, std::move(onTimeout));
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_nowMs + std::max<qint64>(by.count(), 0);
    for (;;) {
        FakeTimer *next = nullptr;
        // Searched afresh on each round, because a callback may start, stop or destroy timers.
        for (FakeTimer *timer : m_timers) {
            if (!timer->active || timer->dueMs > target)
                continue;
            if (!next || timer->dueMs < next->dueMs || (timer->dueMs == next->dueMs && timer->sequence < next->sequence))
                next = timer;
        }
        if (!next)
            break;
        m_nowMs = next->dueMs;
        // Rescheduled before the callback runs, so a callback that stops or restarts its own timer
        // has the last word. With a 10 ms repeat started at 0, advance(25) fires at 10 and 20,
        // leaves it due at 30 and ends at 25.
        if (next->repeating) {
            // A zero interval would fire forever within one instant.
            next->dueMs += std::max<qint64>(next->intervalMs, 1);
            next->sequence = m_nextSequence++;
        } else {
            next->active = false;
        }
        // A copy: the callback may destroy its own timer.
        const std::function<void()> callback = next->callback;
        if (callback)
            callback();
    }
    m_nowMs = target;
}

int FakeClock::activeTimerCount() const
{
    return int(std::count_if(m_timers.cbegin(), m_timers.cend(), [](const FakeTimer *t) { return t->active; }));
}
