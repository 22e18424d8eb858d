/*
 * Supplies UTC time and timers built on QTimer, which need a running event loop to fire.
 */
#include "platform/system_clock.h"

#include <QTimer>

namespace {

class SystemTimer final : public Timer
{
public:
    explicit SystemTimer(std::function<void()> onTimeout) : m_timer(new QTimer)
    {
        // The default coarse type may fire up to 5% off the interval.
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, [callback = std::move(onTimeout)] { callback(); });
    }

    ~SystemTimer() override
    {
        // The owner may drop us from inside the timeout handler: let Qt finish the emission first.
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }

    SystemTimer(const SystemTimer &) = delete;
    SystemTimer &operator=(const SystemTimer &) = delete;

    void start(std::chrono::milliseconds interval, Mode mode) override
    {
        // Set at each start, so one timer can be started again in the other mode.
        m_timer->setSingleShot(mode == Mode::SingleShot);
        m_timer->start(interval);
    }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }

private:
    // A raw pointer because the destructor hands it to deleteLater(); an owning smart pointer
    // would delete it at once, even during its own timeout.
    QTimer *m_timer;
};

} // namespace

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

std::unique_ptr<Timer> SystemClock::createTimer(std::function<void()> onTimeout)
{
    return std::make_unique<SystemTimer>(std::move(onTimeout));
}
