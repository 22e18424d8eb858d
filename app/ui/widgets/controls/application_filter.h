#pragma once

#include <QApplication>
#include <QVariant>

// Puts one `Filter` (a QObject filtering events) on the application, the first time only: the
// rules it holds apply to every window, dialog and page, and a second install would apply them twice.
template <typename Filter>
void installApplicationFilter(QApplication &application, const char *installedProperty)
{
    if (application.property(installedProperty).toBool())
        return;
    application.setProperty(installedProperty, true);
    application.installEventFilter(new Filter(&application));
}
