#pragma once

#include "models/configuration/windows_update_info.h"
#include "utils/app_exception.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// What the update check and launch need of the process and the machine. system() gives the
// real values; tests replace the parts they steer (folder, version, exit, time-outs).
struct WindowsUpdateEnvironment
{
    QString manifestUrl;        // blank: no check
    QString tempPath;           // without trailing separator
    QString hostExecutablePath; // full path of the running host program
    QString installedVersion;   // the host's product version
    qint64 processId = 0;
    std::function<qint64()> nowMs;         // milliseconds since the Unix epoch
    std::function<void(int)> exitProcess;  // ends the application with the code given
    std::chrono::milliseconds manifestTimeout{10000};
    std::chrono::milliseconds downloadInactivityTimeout{60000};

    // The manifest location is a build setting; MORVANE_UPDATE_MANIFEST_URL, when set (even
    // blank), replaces it.
    static WindowsUpdateEnvironment system();
};

// The manifest answered a status other than 200. A 404 is the relay saying that no release is
// published on the channel, which the start-up check reports as nothing to install, not as a failure.
class ManifestStatusException final : public AppException
{
public:
    explicit ManifestStatusException(int status)
        : AppException(QStringLiteral("Manifest HTTP %1.").arg(status))
        , m_status(status)
    {}
    int status() const { return m_status; }

private:
    int m_status;
};

// Checks the release manifest for a newer version, downloads and verifies its installer and
// hands over to the updater program. Keeps no state between calls other than the running
// download, so that it can be cancelled.
class WindowsUpdateService final
{
public:
    explicit WindowsUpdateService(WindowsUpdateEnvironment environment = WindowsUpdateEnvironment::system());
    ~WindowsUpdateService();
    WindowsUpdateService(const WindowsUpdateService &) = delete;
    WindowsUpdateService &operator=(const WindowsUpdateService &) = delete;

    // The offered update when it is newer than the installed version; nothing when the manifest
    // location is blank or the version is not newer. Fails, after logging, on any error.
    QCoro::Task<std::optional<WindowsUpdateInfo>> checkForUpdate();

    // Downloads, verifies, starts the updater copy and ends the application with exit code 0.
    // Fails with the reason otherwise, also when cancelDownload() stopped it.
    QCoro::Task<> downloadAndInstall(WindowsUpdateInfo info);

    // Stops the running download, if any; its downloadAndInstall fails and starts nothing.
    void cancelDownload();

    QString checkLogPath() const;
    // Appends one line to the check log; never fails.
    void _logCheck(const QString &message) const;

    // Negative when `a` is older than `b`, 0 when equal, positive when newer.
    static int _compareVersions(const QString &a, const QString &b);

    // Digits and dots, then "-" or "+" suffixes of letters and digits: the version becomes part
    // of file names, so nothing else may reach them.
    static bool isSafeVersion(const QString &version);
    // https, or http to this machine only.
    static bool isAllowedInstallerUrl(const QUrl &url);
    // The host is this machine ("localhost" or a loopback address).
    static bool isLoopbackUrl(const QUrl &url);
    // The response text in the declared character set, UTF-8 for bare JSON, Latin-1 otherwise.
    static QString decodeBody(const QByteArray &body, const QByteArray &contentType);
    // `name` inside `folder`; throws when the joined path would leave the folder.
    static QString pathInFolder(const QString &folder, const QString &name);
    // The update a manifest's text offers when it is newer than `installedVersion`. Throws
    // FormatException for a manifest that is not valid; `stage` names the step reached, for the
    // check log, and `log` gets the versions compared.
    static std::optional<WindowsUpdateInfo> readManifest(const QString &text, const QString &installedVersion, QString &stage,
                                                         const std::function<void(const QString &)> &log = {});

    const WindowsUpdateEnvironment &environment() const { return m_environment; }

private:
    struct DownloadState;

    WindowsUpdateEnvironment m_environment;
    std::weak_ptr<DownloadState> m_download;
};
