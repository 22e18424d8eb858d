#pragma once
// Profiling only the timed interactions of a page bench, not the seeding and the page's open
// around them: started under `perf record --control=fifo:CTL,ACK -D -1`, with
// MORVANE_PERF_CONTROL=CTL,ACK in the environment, the bench turns perf on for the lifetime of a
// PerfWindow and off after it. MORVANE_BENCH_CYCLES=N repeats the timed interactions N times so
// the profile holds enough samples; every cycle's samples are printed, so leave it unset when
// the figures are to be compared with another run. MORVANE_PERF_STEPS=i,j,… profiles only the
// interactions of those indices within a cycle (all when unset).

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>

namespace bench {

inline int profileCycles()
{
    const int cycles = qEnvironmentVariableIntValue("MORVANE_BENCH_CYCLES");
    return cycles > 0 ? cycles : 1;
}

// Whether the interaction `index` of a cycle of `perCycle` is profiled.
inline bool profiledStep(qsizetype index, qsizetype perCycle)
{
    const QByteArray chosen = qgetenv("MORVANE_PERF_STEPS");
    if (chosen.isEmpty())
        return true;
    const QByteArray step = QByteArray::number(perCycle > 0 ? index % perCycle : index);
    return chosen.split(',').contains(step);
}

// Profiles what runs in its lifetime: one timed interaction, not the checks after it.
class PerfWindow
{
public:
    explicit PerfWindow(bool on = true) : m_on(on)
    {
        if (m_on)
            send("enable");
    }
    ~PerfWindow()
    {
        if (m_on)
            send("disable");
    }
    PerfWindow(const PerfWindow &) = delete;
    PerfWindow &operator=(const PerfWindow &) = delete;

private:
    bool m_on;

    // Writes one command to perf's control fifo and waits for its acknowledgement, so the samples
    // start with the first interaction rather than some time into it.
    static void send(const char *command)
    {
        const QList<QByteArray> fifos = qgetenv("MORVANE_PERF_CONTROL").split(',');
        if (fifos.size() != 2 || fifos[0].isEmpty())
            return;
        if (FILE *control = std::fopen(fifos[0].constData(), "w")) {
            std::fprintf(control, "%s\n", command);
            std::fclose(control);
        }
        if (FILE *ack = std::fopen(fifos[1].constData(), "r")) {
            char reply[16];
            (void)std::fgets(reply, sizeof reply, ack);
            std::fclose(ack);
        }
    }
};

} // namespace bench
