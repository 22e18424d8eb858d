#pragma once

#include "services/update/windows_update_service.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The folder the local backend's relay serves under /updates/ in test mode.
QString releasesFolder();
// Puts `bytes` there under a fresh name ending in `suffix`; gives the relay URL that serves it.
QUrl publishRelease(const QString &suffix, const QByteArray &bytes);
QString sha256Hex(const QByteArray &bytes);

// Lines of a log file, split at CR LF; each must have the frame "[timestamp] ".
QStringList logMessages(const QString &path);

void writeExecutable(const QString &path, const QByteArray &script);

// A machine for the service: a fresh TEMP, a host folder with a host program and (unless
// told otherwise) an updater that records its arguments, and an exit that is only recorded.
struct UpdateMachine
{
    UpdateMachine(const QString &root, bool withUpdater = true);
    WindowsUpdateEnvironment environment(QString manifestUrl = {});

    QString tempPath;
    QString hostPath;
    QString updaterPath;
    QString argumentsFile; // the updater writes its arguments here, one per line
    QList<int> exitCodes;
    qint64 nextMs = 1767225600000;
};
