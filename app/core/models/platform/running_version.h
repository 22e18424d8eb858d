#pragma once

#include <QString>

// The running application's version and build, read one way wherever they are shown or compared:
// the version the platform reports (QCoreApplication::applicationVersion), else the one this
// program was built as, "<version>+<build>". The build is what follows "+", 0 when none or when it
// is not a whole number.
struct RunningVersion
{
    QString version;
    QString buildText; // as written after "+", empty when none
    qint64 build = 0;

    static RunningVersion current();
    // "1.4.0+12" → {"1.4.0", "12", 12}; "1.4.0" → {"1.4.0", "", 0}.
    static RunningVersion parse(const QString &full);
};
