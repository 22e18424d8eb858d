#pragma once

#include <QApplication>
#include <QPalette>
#include <QString>
#include <QVariant>

// A case that applies a theme to the application gives it back as it found it: the other cases
// read it.
struct AppliedLookKept
{
    QPalette palette = QApplication::palette();
    QString sheet = qApp->styleSheet();
    QVariant mode = qApp->property("morvaneThemeMode");

    AppliedLookKept() = default;
    AppliedLookKept(const AppliedLookKept &) = delete;
    AppliedLookKept &operator=(const AppliedLookKept &) = delete;
    ~AppliedLookKept()
    {
        qApp->setStyleSheet(sheet);
        QApplication::setPalette(palette);
        qApp->setProperty("morvaneThemeMode", mode);
    }
};
