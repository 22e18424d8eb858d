#pragma once

#include "platform/clock.h"

#include <QList>

// A clock that only moves when told. advance() fires every timer that falls due on the way, each
// at its own due time and in due order, without sleeping.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(m_nowMs, Qt::UTC); }
    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) override;

    void advance(std::chrono::milliseconds by);
    int activeTimerCount() const;

private:
    class FakeTimer;
    friend class FakeTimer;

    qint64 m_nowMs;
    quint64 m_nextSequence = 0;
    QList<FakeTimer *> m_timers;
};
