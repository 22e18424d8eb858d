#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

// One timer of a Clock. Destroying it stops it; it may be destroyed from inside its own callback.
class Timer
{
public:
    enum class Mode { SingleShot, Repeating };

    virtual ~Timer() = default;

    // Restarts the timer when it is already running.
    virtual void start(std::chrono::milliseconds interval, Mode mode = Mode::SingleShot) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Time and timers, injectable so idle guards, locks and polling loops run under a fake clock in tests.
class Clock
{
public:
    virtual ~Clock() = default;

    // The current time, in UTC.
    virtual QDateTime now() const = 0;

    // A stopped timer that calls `onTimeout` each time it fires.
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) = 0;

    class DelayAwaiter
    {
    public:
        DelayAwaiter(Clock &clock, std::chrono::milliseconds delay) : m_clock(clock), m_delay(delay) {}
        bool await_ready() const noexcept { return m_delay.count() <= 0; }
        void await_suspend(std::coroutine_handle<> waiter)
        {
            m_timer = m_clock.createTimer([waiter] { waiter.resume(); });
            m_timer->start(m_delay);
        }
        void await_resume() const noexcept {}

    private:
        Clock &m_clock;
        std::chrono::milliseconds m_delay;
        std::unique_ptr<Timer> m_timer; // dies with the awaiting frame, so a dropped task never resumes
    };

    // `co_await clock.delay(...)`: resumes the coroutine when the clock has moved on by `delay`.
    DelayAwaiter delay(std::chrono::milliseconds delay) { return DelayAwaiter(*this, delay); }
};

#define Morvane_Clock_iid "com.morvane.platform.Clock/1"
Q_DECLARE_INTERFACE(Clock, Morvane_Clock_iid)
