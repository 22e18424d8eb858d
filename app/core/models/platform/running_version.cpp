#include "models/platform/running_version.h"

#include <QCoreApplication>

// Defined for this file alone by the build, so a new version or build rebuilds one file.
#ifndef MORVANE_VERSION
#define MORVANE_VERSION ""
#endif
#ifndef MORVANE_BUILD_NUMBER
#define MORVANE_BUILD_NUMBER "0"
#endif

RunningVersion RunningVersion::current()
{
    const QString reported = QCoreApplication::applicationVersion();
    if (!reported.isEmpty())
        return parse(reported);
    return parse(QStringLiteral(MORVANE_VERSION "+" MORVANE_BUILD_NUMBER));
}

RunningVersion RunningVersion::parse(const QString &full)
{
    RunningVersion running;
    running.version = full.section(QLatin1Char('+'), 0, 0);
    running.buildText = full.section(QLatin1Char('+'), 1);
    bool number = false;
    const qint64 build = running.buildText.toLongLong(&number, 10);
    running.build = number ? build : 0;
    return running;
}
