#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A second server on the fixture's database, started with its own settings (small
// windows, other limits), so a test changes nothing for the tests running beside it.
class SecurityBackend final
{
public:
    SecurityBackend() = default;
    ~SecurityBackend();
    SecurityBackend(const SecurityBackend &) = delete;
    SecurityBackend &operator=(const SecurityBackend &) = delete;

    // Starts it and waits until it answers; false (with the log in `error`) when it did not.
    // Without `testMode` it runs as a deployed backend would: no test administration, no service
    // key in its backend.env.
    bool start(const QString &pgConninfo, const QStringList &settings, QString &error, bool testMode = true);
    // The backend.env to point a BackendTestClient at (MORVANE_BACKEND_ENV).
    QString envFile() const;
    // Its data folder (backend.env, secrets.json).
    QString dataDir() const { return m_dir.path(); }
    // The server's process, for what the system reports of it (its peak memory).
    qint64 processId() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
};

// Points BackendTestClient at `envFile` while it lives.
class UseBackend final
{
public:
    explicit UseBackend(const QString &envFile);
    ~UseBackend();

private:
    QByteArray m_previous;
};
