// Tests that share an executable (those linking the application, and groups such as the safe
// core's) each register their test object here instead of defining main(), and ctest runs them by
// name (`morvane_tests <test> [QTest options]`).
// The three macros set up what QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN do.
#pragma once

#include <QApplication>
#include <QTest>

namespace morvane::test {

using TestEntry = int (*)(int argc, char **argv);

// `source` is the test's __FILE__: its file name without the extension is the test's name.
bool registerTest(const char *source, TestEntry entry);

} // namespace morvane::test

#define MORVANE_TEST_ENTRY(TestObject, ...)                                                                            \
    namespace {                                                                                                        \
    int run##TestObject(int argc, char **argv)                                                                         \
    {                                                                                                                  \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                             \
        __VA_ARGS__                                                                                                    \
        TestObject test;                                                                                               \
        QTest::setMainSourcePath(__FILE__);                                                                            \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }                                                                                                                  \
    [[maybe_unused]] const bool registered##TestObject = morvane::test::registerTest(__FILE__, &run##TestObject);      \
    }

#define MORVANE_TEST_MAIN(TestObject)                                                                                  \
    MORVANE_TEST_ENTRY(TestObject, QApplication app(argc, argv); app.setAttribute(Qt::AA_Use96Dpi, true);)
#define MORVANE_TEST_GUILESS_MAIN(TestObject)                                                                          \
    MORVANE_TEST_ENTRY(TestObject, QCoreApplication app(argc, argv); app.setAttribute(Qt::AA_Use96Dpi, true);)
#define MORVANE_TEST_APPLESS_MAIN(TestObject) MORVANE_TEST_ENTRY(TestObject)
