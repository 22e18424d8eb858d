#pragma once
// Each timed interaction measured two ways: the wall clock from its start to the events it caused
// handled, and the processor time the interface thread spent in that span
// (clock_gettime(CLOCK_THREAD_CPUTIME_ID) before and after). The first is what the user waits;
// the second is the interaction's own work on the interface thread, without the time it waited
// for a core on a busy machine (work handed to other threads is not in it). A child process prints
// each step as "wall/cpu" in milliseconds.

#include <QString>
#include <QStringList>

#include <time.h>

#include <algorithm>
#include <vector>

namespace bench {

inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct StepTime
{
    double wallMs = 0;
    double cpuMs = 0;
};

// Times `step` (which runs the interaction and handles the events it caused) both ways.
template <typename Step>
StepTime timeStep(Step step)
{
    const double cpuBefore = threadCpuMs();
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    step();
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double cpu = threadCpuMs() - cpuBefore;
    return {double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6, cpu};
}

inline QString stepToken(const StepTime &time)
{
    return QString::number(time.wallMs, 'f', 2) + QLatin1Char('/') + QString::number(time.cpuMs, 'f', 2);
}

// A "wall/cpu" token; false when it is not one (both must be positive numbers, the processor time
// no more than the wall time allows a thread).
inline bool parseStepToken(const QString &token, StepTime &time)
{
    const QStringList parts = token.split(QLatin1Char('/'));
    bool wallOk = false, cpuOk = false;
    if (parts.size() != 2)
        return false;
    time.wallMs = parts[0].toDouble(&wallOk);
    time.cpuMs = parts[1].toDouble(&cpuOk);
    // The processor time's span holds the wall clock's, so it can pass it only by how far the two
    // clocks stray from each other: on a virtual machine up to a tenth of a millisecond was seen.
    return wallOk && cpuOk && time.wallMs > 0 && time.cpuMs > 0 && time.cpuMs <= time.wallMs * 1.05 + 0.1;
}

// "median M ms, max X ms" of one measure of the steps.
inline QString medianAndMax(std::vector<double> values)
{
    if (values.empty())
        return QStringLiteral("median 0.00 ms, max 0.00 ms");
    std::sort(values.begin(), values.end());
    return QStringLiteral("median %1 ms, max %2 ms")
        .arg(values[values.size() / 2], 0, 'f', 2)
        .arg(values.back(), 0, 'f', 2);
}

} // namespace bench
