#pragma once

#include "services/update/windows_update_service.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// The folder the local backend's relay serves under /updates/ in test mode.
QString releasesFolder();
// Puts `bytes` there under a fresh name ending in `suffix`; gives the relay URL that serves it.
QUrl publishRelease(const QString &suffix, const QByteArray &bytes);
QString sha256Hex(const QByteArray &bytes);

// Lines of a log file, split at CR LF; each must have the frame "[timestamp] ".
QStringList logMessages(const QString &path);

void writeExecutable(const QString &path, const QByteArray &script);

// An HTTP server that answers with `head` (status line, headers, maybe some body) and then stays
// silent, as a stalled download does. An empty head answers nothing at all.
class SilentServer final : public QTcpServer
{
public:
    explicit SilentServer(QByteArray head = {});
    QUrl url(const QString &path) const;
    int connections() const { return m_connections; }

private:
    QByteArray m_head;
    int m_connections = 0;
    QList<QTcpSocket *> m_sockets;
};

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
