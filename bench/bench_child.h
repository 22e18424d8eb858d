#pragma once
// A bench that measures each run in a fresh process starts itself (or another build of itself) as
// a child. The first child that fails ends the bench there, naming the run and what the child said
// it lacked: the runs after it would fail the same way, each after its own deadline.

#include "bench_checks.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bench {

// The longest one child runs before the bench fails.
constexpr int kChildDeadlineMs = 600000;

// What the child printed on its standard output; fails the bench unless it ended with exit code 0.
inline QString runChild(const char *bench, const QString &run, const QString &program, const QStringList &arguments,
                        int deadlineMs = kChildDeadlineMs)
{
    QProcess child;
    child.start(program, arguments);
    if (!child.waitForStarted())
        fail(bench, QStringLiteral("the %1 run did not start: %2").arg(run, child.errorString()));
    if (!child.waitForFinished(deadlineMs)) {
        child.kill();
        child.waitForFinished();
        fail(bench, QStringLiteral("the %1 run did not end within %2 s").arg(run).arg(deadlineMs / 1000));
    }
    // The child's own words come last on its error output (Qt's warnings may come before them).
    QByteArray said = child.readAllStandardError().trimmed();
    if (said.size() > 2000)
        said = "..." + said.right(2000);
    const QString reason = said.isEmpty() ? QStringLiteral("it said nothing") : QString::fromUtf8(said);
    if (child.exitStatus() == QProcess::CrashExit)
        fail(bench, QStringLiteral("the %1 run crashed: %2").arg(run, reason));
    if (child.exitCode() != 0)
        fail(bench, QStringLiteral("the %1 run failed (exit %2): %3").arg(run).arg(child.exitCode()).arg(reason));
    return QString::fromUtf8(child.readAllStandardOutput());
}

} // namespace bench
