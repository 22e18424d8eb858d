// Start-up to the first frame: the real host process (data/app.so, its plug-ins and the
// sign-in page) against a minimal Qt Widgets window built beside it (startup_floor). Each is
// started as a child process in turn, after warm-up runs; the time runs from starting the
// child to the line it prints at its first frame. Peak memory is the child's VmHWM read at
// that line. Runs on the offscreen platform with fresh preferences.
//
//   startup_bench [runs] [warm-up runs]
//   MORVANE_BENCH_HOST / MORVANE_BENCH_FLOOR name other programs than the ones built here.
#include "paired_timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

struct Sample
{
    double ms = -1;
    double peakMiB = -1;
};

double peakMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1; // already gone
}

Sample timeChild(const QString &program, const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Sample sample;
    QElapsedTimer timer;
    timer.start();
    child.start(program, {});
    if (!child.waitForStarted(10000))
        return sample;
    while (sample.ms < 0 && timer.elapsed() < 30000) {
        if (!child.canReadLine() && !child.waitForReadyRead(100) && child.state() == QProcess::NotRunning)
            break;
        while (child.canReadLine()) {
            if (child.readLine().contains("first frame shown") && sample.ms < 0) {
                sample.ms = double(timer.nsecsElapsed()) / 1e6;
                sample.peakMiB = peakMiB(child.processId());
            }
        }
    }
    if (!child.waitForFinished(10000))
        child.kill();
    child.waitForFinished(1000);
    return sample;
}

QString programPath(const char *variable, const char *builtIn)
{
    const QString given = qEnvironmentVariable(variable);
    return given.isEmpty() ? QString::fromUtf8(builtIn) : given;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication driver(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int warmup = argc > 2 ? std::max(0, std::atoi(argv[2])) : 2;
    const QString host = programPath("MORVANE_BENCH_HOST", MORVANE_BENCH_HOST);
    const QString floor = programPath("MORVANE_BENCH_FLOOR", MORVANE_BENCH_FLOOR);

    QTemporaryDir home; // fresh preferences: the built-in configuration, no stored choices
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("MORVANE_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));

    bench::Paired memory;
    bool failed = false;
    auto run = [&](const QString &program, std::vector<double> &peaks) {
        const Sample sample = timeChild(program, environment);
        if (sample.ms < 0) {
            std::fprintf(stderr, "startup_bench: %s did not report its first frame\n", qPrintable(program));
            failed = true;
        }
        peaks.push_back(sample.peakMiB);
        return sample.ms;
    };
    const bench::Paired times = bench::alternate(warmup, runs, [&] { return run(host, memory.a); },
                                                 [&] { return run(floor, memory.b); });
    if (failed)
        return 1;
    // A child that left before its status was read has no peak: that pair is left out of the
    // memory figures, never counted as nothing.
    bench::Paired peaks;
    for (std::size_t i = warmup; i < memory.a.size() && i < memory.b.size(); ++i) {
        if (memory.a[i] > 0 && memory.b[i] > 0) {
            peaks.a.push_back(memory.a[i]);
            peaks.b.push_back(memory.b[i]);
        }
    }
    std::printf("start-up to the first frame (offscreen), %d warm-up pairs not counted\n", warmup);
    bench::print(times, "host (sign-in page)", "minimal Qt Widgets window");
    std::printf("peak memory to the first frame (VmHWM), read in %zu of %d pairs\n", peaks.a.size(), runs);
    if (!peaks.a.empty())
        bench::print(peaks, "host (sign-in page)", "minimal Qt Widgets window", "MiB");
    return 0;
}
