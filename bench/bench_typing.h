#pragma once
// Typing into a page's search field for the benches that time keystrokes.

#include "bench_checks.h"
#include "thread_time.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>

#include <vector>

namespace bench {

// Types `text` into `field` key by key, each key timed from the key press to the events it caused
// handled; fails unless every key reached the field. With `cpuMs`, each key's processor time on
// this thread goes there too (thread_time.h).
inline std::vector<double> typeTimed(const char *bench, QLineEdit *field, const QString &text,
                                     std::vector<double> *cpuMs = nullptr)
{
    check(field && field->isVisible(), bench, QStringLiteral("no search field shown"));
    std::vector<double> latencies;
    const QString before = field->text();
    for (const QChar c : text) {
        const StepTime key = timeStep([&] {
            QTest::keyClick(field, c.toLatin1());
            QCoreApplication::processEvents();
        });
        latencies.push_back(key.wallMs);
        if (cpuMs)
            cpuMs->push_back(key.cpuMs);
        check(field->text() == before + text.left(qsizetype(latencies.size())), bench,
              QStringLiteral("the key '%1' did not reach the search field (it reads \"%2\")").arg(c).arg(field->text()));
    }
    return latencies;
}

} // namespace bench
