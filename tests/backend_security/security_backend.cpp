#include "security_backend.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

SecurityBackend::~SecurityBackend()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool SecurityBackend::start(const QString &pgConninfo, const QStringList &settings, QString &error, bool testMode)
{
    if (!m_dir.isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(m_dir.filePath(QStringLiteral("backend.log")));
    m_process->start(QStringLiteral(MORVANE_BACKEND_BIN),
                     QStringList{QStringLiteral("--data-dir"), m_dir.path(), QStringLiteral("--pg"), pgConninfo,
                                 QStringLiteral("--sql-dir"), QStringLiteral(MORVANE_SQL_DIR)}
                         + (testMode ? QStringList{QStringLiteral("--test")} : QStringList()) + settings);
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (QFile::exists(envFile()))
            return true;
        if (m_process->state() == QProcess::NotRunning)
            break;
        QThread::msleep(20);
    }
    QFile log(m_dir.filePath(QStringLiteral("backend.log")));
    log.open(QIODevice::ReadOnly);
    error = QString::fromUtf8(log.readAll());
    return false;
}

qint64 SecurityBackend::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QString SecurityBackend::envFile() const
{
    return m_dir.filePath(QStringLiteral("backend.env"));
}

UseBackend::UseBackend(const QString &envFile) : m_previous(qgetenv("MORVANE_BACKEND_ENV"))
{
    qputenv("MORVANE_BACKEND_ENV", envFile.toUtf8());
}

UseBackend::~UseBackend()
{
    qputenv("MORVANE_BACKEND_ENV", m_previous);
}
