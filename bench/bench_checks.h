#pragma once
// What the benches that drive pages share: every wait has a deadline and every timed sample is
// checked. A bench whose page never shows what it waits for, or that read or typed nothing, exits
// non-zero saying what failed, instead of printing figures that time nothing or waiting for ever.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace bench {

// The longest a bench waits for a page to show what it read, or for one read.
constexpr int kDeadlineMs = 120000;

[[noreturn]] inline void fail(const char *bench, const QString &what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", bench, qPrintable(what));
    std::exit(1);
}

inline void check(bool holds, const char *bench, const QString &what)
{
    if (!holds)
        fail(bench, what);
}

// Runs the event loop until `done()` holds; past the deadline the bench fails, naming `what` it
// waited for.
template <typename Done>
void waitFor(const char *bench, const QString &what, Done done, int deadlineMs = kDeadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > deadlineMs)
            fail(bench, QStringLiteral("no %1 within %2 s").arg(what).arg(deadlineMs / 1000));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace bench
