#pragma once

#include <QApplication>
#include <QTest>

// The modal dialog of type `Dialog` once it shows, or none after five seconds.
template <typename Dialog> Dialog *topDialog()
{
    Dialog *found = nullptr;
    (void)QTest::qWaitFor(
        [&found] { return (found = qobject_cast<Dialog *>(QApplication::activeModalWidget())) != nullptr; }, 5000);
    return found;
}
