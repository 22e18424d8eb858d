#pragma once
// Typing into a page's search field for the benches that time keystrokes.

#include "bench_checks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <QTest>

#include <vector>

namespace bench {

// Types `text` into `field` key by key, each key timed from the key press to the events it caused
// handled; fails unless every key reached the field.
inline std::vector<double> typeTimed(const char *bench, QLineEdit *field, const QString &text)
{
    check(field && field->isVisible(), bench, QStringLiteral("no search field shown"));
    std::vector<double> latencies;
    const QString before = field->text();
    for (const QChar c : text) {
        QElapsedTimer key;
        key.start();
        QTest::keyClick(field, c.toLatin1());
        QCoreApplication::processEvents();
        latencies.push_back(key.nsecsElapsed() / 1e6);
        check(field->text() == before + text.left(qsizetype(latencies.size())), bench,
              QStringLiteral("the key '%1' did not reach the search field (it reads \"%2\")").arg(c).arg(field->text()));
    }
    return latencies;
}

} // namespace bench
