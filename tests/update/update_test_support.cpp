#include "update/update_test_support.h"

#include "support/test_backend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

QString releasesFolder()
{
    const QString folder = QFileInfo(qEnvironmentVariable("MORVANE_BACKEND_ENV")).absolutePath() + QStringLiteral("/releases");
    QDir().mkpath(folder);
    return folder;
}

QUrl publishRelease(const QString &suffix, const QByteArray &bytes)
{
    // One backend serves all calls and lives until the program ends.
    static TestBackend backend;
    const QString name = TestBackend::uniqueName(QStringLiteral("release")) + suffix;
    QFile file(releasesFolder() + QLatin1Char('/') + name);
    // A short write counts as a failure too, since a truncated file would show up later as a wrong
    // digest.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    // Flushes the buffered bytes before anyone gets the URL.
    file.close();
    QUrl url = backend.relayUrl();
    url.setPath(QStringLiteral("/updates/") + name);
    return url;
}

QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Strips the time stamp from each line, so "[2030-01-02T03:04:05.678] Pronto" becomes "Pronto".
// Lines that break the format are kept with a marker, which makes exact comparisons fail visibly.
// A missing file gives an empty list.
QStringList logMessages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    // Accepts three or six digits after the seconds.
    static const QRegularExpression frame(
        QStringLiteral("\\A\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?\\] "));
    QStringList messages;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Stops before the last piece: "a\r\nb\r\n" splits into "a", "b" and an empty string, and a
    // last piece that is not empty lacks its line end.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch match = frame.match(lines[i]);
        if (!match.hasMatch()) {
            messages.append(QStringLiteral("<no frame>") + lines[i]);
            continue;
        }
        messages.append(lines[i].mid(match.capturedLength()));
    }
    if (!lines.last().isEmpty())
        messages.append(QStringLiteral("<no CR LF>") + lines.last());
    return messages;
}

void writeExecutable(const QString &path, const QByteArray &script)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(script);
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

UpdateMachine::UpdateMachine(const QString &root, bool withUpdater)
    : tempPath(root + QStringLiteral("/temp"))
    , hostPath(root + QStringLiteral("/install/Morvane"))
    , updaterPath(root + QStringLiteral("/install/morvane_updater"))
    , argumentsFile(root + QStringLiteral("/updater-arguments.txt"))
{
    QDir().mkpath(tempPath);
    QDir().mkpath(root + QStringLiteral("/install"));
    writeExecutable(hostPath, "#!/bin/sh\nexit 0\n");
    if (withUpdater) {
        // Written to a side file first and moved, so a reader never sees half of it.
        const QByteArray target = argumentsFile.toUtf8();
        // Records the script's own path first, then its arguments, one per line. The shell's
        // process id in the side file's name keeps two runs apart.
        writeExecutable(updaterPath, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + target + ".$$'\nmv '" + target
                                         + ".$$' '" + target + "'\n");
    }
}

WindowsUpdateEnvironment UpdateMachine::environment(QString manifestUrl)
{
    WindowsUpdateEnvironment environment;
    environment.manifestUrl = std::move(manifestUrl);
    environment.tempPath = tempPath;
    environment.hostExecutablePath = hostPath;
    environment.installedVersion = QStringLiteral("1.0.48+7");
    environment.processId = 4242;
    // Each call is one millisecond later than the last, so times are repeatable and never equal.
    // Both callbacks hold this object, which must outlive the environment and stay in place.
    environment.nowMs = [this] { return nextMs++; };
    // Records the code and returns, so unlike a real exit the caller carries on afterwards.
    environment.exitProcess = [this](int code) { exitCodes.append(code); };
    return environment;
}
