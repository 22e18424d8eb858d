#pragma once

#include "platform/clock.h"

// The real clock: QDateTime::currentDateTimeUtc() and QTimer.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) override;
};
