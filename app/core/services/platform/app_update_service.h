#pragma once

#include "models/platform/app_release.h"
#include "models/platform/running_version.h"

#include <QCoro/QCoroTask>
#include <QString>

class BackendClient;

// Whether the developer channel holds a Windows build newer than the running one. It only tells:
// nothing is downloaded. The running version and build it read stay known process-wide.
class AppUpdateService final
{
public:
    explicit AppUpdateService(BackendClient &client);

    // Reads the running version first, so it is known even when the query fails.
    QCoro::Task<AppUpdateCheck> check();

    // What the last check read; before any check, what the build says.
    static RunningVersion running();

    // Versions compare by the Windows update check's rule, so both offer the same release.
    static int compareVersionAndBuild(const QString &versionA, qint64 buildA, const QString &versionB, qint64 buildB);

private:
    BackendClient &m_client;
};
