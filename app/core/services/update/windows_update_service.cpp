/*
 * Compares an online manifest with the installed version and, when it offers a newer one,
 * downloads the installer, verifies its digest and hands over to a separate updater process.
 * checkForUpdate fetches the manifest and readManifest turns its text into an offer or nothing;
 * downloadAndInstall takes an offer, checks its version and address again and ends by asking the
 * application to exit. Both copy the environment before they first suspend, so neither needs the
 * service afterwards. A weak pointer to the running download lets cancelDownload, also called by
 * the destructor, reach it.
 */
#include "services/update/windows_update_service.h"

#include "models/platform/running_version.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "services/web_request_support.h"
#include "utils/app_exception.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

#include <stdexcept>

#ifndef MORVANE_UPDATE_MANIFEST_URL
// Used when the build defines no address; an environment variable of the same name takes
// precedence at run time.
#define MORVANE_UPDATE_MANIFEST_URL ""
#endif

namespace {

const QString kInvalidManifest = QStringLiteral("Manifest aggiornamenti non valido.");

#ifdef Q_OS_WIN
const QString kUpdaterFileName = QStringLiteral("morvane_updater.exe");
#else
const QString kUpdaterFileName = QStringLiteral("morvane_updater");
#endif

// Local time, milliseconds always; QDateTime carries no microseconds, so none are written.
QString logTimestamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString logLine(const QString &message)
{
    return QLatin1Char('[') + logTimestamp() + QStringLiteral("] ") + message + QStringLiteral("\r\n");
}

// A file that cannot be opened drops the line without an error, so an unwritable log does not by
// itself make a check fail.
void appendCheckLog(const QString &path, const QString &message)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(logLine(message).toUtf8());
    file.flush();
}

QString checkLogPathIn(const QString &tempPath)
{
    return WindowsUpdateService::pathInFolder(tempPath, QStringLiteral("MORVANE-update-check.log"));
}

// A present key must hold text; null counts as absent.
QString readText(const QJsonObject &manifest, const QString &key)
{
    const QJsonValue value = manifest.value(key);
    // An absent key and a null give the same empty result as a blank text, so readManifest needs
    // only isEmpty() to find a missing field. A number or a boolean throws instead.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw FormatException(kInvalidManifest);
    return value.toString().trimmed();
}

int versionPart(const QString &part)
{
    // A whole decimal number only; signs, blanks and letters make the part 0.
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    // The conversion still fails for an empty part, as in "1..2", and for one beyond the range of
    // int, such as 99999999999; both count as 0.
    bool ok = false;
    const int value = part.toInt(&ok);
    return ok ? value : 0;
}

// Whatever follows the first '+' or '-' is cut off before the split, so "1.4.2-beta.1+77" gives 1,
// 4 and 2. A pre-release therefore compares equal to its release.
QList<int> versionParts(const QString &version)
{
    QString core = version.section(QLatin1Char('+'), 0, 0);
    core = core.section(QLatin1Char('-'), 0, 0);
    QList<int> parts;
    for (const QString &part : core.split(QLatin1Char('.')))
        parts.append(versionPart(part));
    return parts;
}

// Reads the file in pieces through the device, so a large installer is not loaded whole into
// memory. toHex writes lower case, which is why readManifest lowers the manifest's digest: the two
// are compared as plain text.
QString sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw std::runtime_error(file.errorString().toStdString());
    return QString::fromLatin1(hash.result().toHex());
}

void removeQuietly(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

// Queued: the awaiting coroutine then resumes outside the signal that asked for the abort,
// which may come from a timer or connection that lives in that coroutine's frame.
void abortLater(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

[[noreturn]] void throwOsError(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

// Shared between the coroutine, which owns it while the download runs, and cancelDownload, which
// only borrows it.
struct WindowsUpdateService::DownloadState
{
    // Becomes null by itself once the reply is deleted, so a late cancel does not touch a dead
    // object.
    QPointer<QNetworkReply> reply;
    // An abort looks the same on the reply whoever asked for it; this flag lets the coroutine tell
    // a cancel from a network failure.
    bool cancelled = false;
};

WindowsUpdateEnvironment WindowsUpdateEnvironment::system()
{
    WindowsUpdateEnvironment environment;
    // A variable that is set wins even when it holds only blanks; checkForUpdate trims it and then
    // makes no request, so this switches the check off for one run.
    environment.manifestUrl = qEnvironmentVariableIsSet("MORVANE_UPDATE_MANIFEST_URL")
                                  ? qEnvironmentVariable("MORVANE_UPDATE_MANIFEST_URL")
                                  : QStringLiteral(MORVANE_UPDATE_MANIFEST_URL);
    environment.tempPath = QDir::toNativeSeparators(QDir::tempPath());
    environment.hostExecutablePath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    // Windows reads the product version from the executable's version resource; elsewhere
    // the build's own version stands in for it.
    const RunningVersion running = RunningVersion::current();
    environment.installedVersion =
        running.buildText.isEmpty() ? running.version : running.version + QLatin1Char('+') + running.buildText;
    environment.processId = QCoreApplication::applicationPid();
    // Feeds the manifest's `_t` parameter and the name of the updater's copy; as a function it
    // gives the time of each use, not that of the start.
    environment.nowMs = [] { return Platform::clock().now().toMSecsSinceEpoch(); };
    // QCoreApplication::exit only tells the event loop to end. The call returns, and the process
    // leaves once control is back in the loop.
    environment.exitProcess = [](int code) { QCoreApplication::exit(code); };
    return environment;
}

WindowsUpdateService::WindowsUpdateService(WindowsUpdateEnvironment environment)
    : m_environment(std::move(environment))
{
}

// Asks a running download to stop but does not wait for it. The coroutine may finish after the
// service is gone, which works because it uses only its own copies and its shared state.
WindowsUpdateService::~WindowsUpdateService()
{
    cancelDownload();
}

QString WindowsUpdateService::checkLogPath() const
{
    return checkLogPathIn(m_environment.tempPath);
}

void WindowsUpdateService::_logCheck(const QString &message) const
{
    appendCheckLog(checkLogPath(), message);
}

int WindowsUpdateService::_compareVersions(const QString &a, const QString &b)
{
    const QList<int> left = versionParts(a);
    const QList<int> right = versionParts(b);
    // The shorter version is filled up with zeros, so "1.2" equals "1.2.0". Parts compare as
    // numbers, not as text: "1.10" ranks above "1.9".
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        const int x = i < left.size() ? left[i] : 0;
        const int y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// The version becomes part of file names, so separators, blanks and empty parts must not pass:
// "1.4.0-beta.2+15" matches, "1..2" and "../1" do not. \A and \z tie the pattern to the whole
// text; a `$` would let a trailing line break through.
bool WindowsUpdateService::isSafeVersion(const QString &version)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[0-9]+(\\.[0-9]+)*([-+][A-Za-z0-9]+(\\.[A-Za-z0-9]+)*)*\\z"));
    return pattern.match(version).hasMatch();
}

bool WindowsUpdateService::isLoopbackUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && isLoopbackHost(url.host());
}

// HTTPS is accepted for any host, plain HTTP only for a loopback one, and other schemes not at
// all. An address without a host is refused before the scheme is looked at.
bool WindowsUpdateService::isAllowedInstallerUrl(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

// An explicit charset decides first; without one, JSON is read as UTF-8 and anything else as
// Latin-1. So `text/plain; charset="UTF-8"` is decoded as UTF-8, while a bare `text/plain` turns
// each byte into one character.
QString WindowsUpdateService::decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const QList<QByteArray> fields = contentType.split(';');
    const QByteArray mimeType = fields.value(0).trimmed().toLower();
    // Field 0 is the media type itself, so the search for parameters starts at 1.
    for (qsizetype i = 1; i < fields.size(); ++i) {
        const QByteArray field = fields[i].trimmed();
        const qsizetype equals = field.indexOf('=');
        if (equals < 0 || field.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray charset = field.mid(equals + 1).trimmed();
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
            charset = charset.mid(1, charset.size() - 2);
        // The decoder is invalid for a name it does not know. The text is then read as Latin-1,
        // even for JSON, since the answer did name a charset.
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
        return QString::fromLatin1(body);
    }
    if (mimeType == "application/json")
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

// Joins a folder and a file name and throws unless the result lies directly in that folder. The
// folder is cleaned first, because a trailing separator would make the comparison with the joined
// path's parent fail: on Windows "C:\Temp\" becomes "C:/Temp". The result has native separators
// again, ready for the updater's arguments.
QString WindowsUpdateService::pathInFolder(const QString &folder, const QString &name)
{
    const QString base = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const bool plainName = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
                           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
                           && !name.contains(QChar(0));
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + name);
    if (!plainName || QFileInfo(joined).path() != base || QFileInfo(joined).fileName() != name)
        throw AppException(QStringLiteral("Percorso aggiornamento non valido: ") + name);
    return QDir::toNativeSeparators(joined);
}

QCoro::Task<std::optional<WindowsUpdateInfo>> WindowsUpdateService::checkForUpdate()
{
    // Copied: nothing of the service is touched once the coroutine has been suspended.
    const WindowsUpdateEnvironment environment = m_environment;
    const QString manifestUrl = environment.manifestUrl.trimmed();
    if (manifestUrl.isEmpty())
        co_return std::nullopt;
    const QString logPath = checkLogPathIn(environment.tempPath);

    // Names the current step for the log line in the catch block; readManifest takes it by
    // reference and moves it on.
    QString stage = QStringLiteral("request");
    try {
        QUrl url(manifestUrl);
        QUrlQuery query(url);
        // An `_t` already in the address is dropped first, so exactly one remains. Its changing
        // value makes each address new to caches that ignore the request headers below.
        query.removeAllQueryItems(QStringLiteral("_t"));
        query.addQueryItem(QStringLiteral("_t"), QString::number(environment.nowMs()));
        url.setQuery(query);
        appendCheckLog(logPath, QStringLiteral("Controllo manifest: ") + url.toString(QUrl::FullyEncoded));

        const LaterOwned<QNetworkAccessManager> network(new QNetworkAccessManager);
        QNetworkRequest request(url);
        request.setRawHeader("Cache-Control", "no-cache, no-store, must-revalidate");
        request.setRawHeader("Pragma", "no-cache");
        QNetworkReply *reply = network->get(request);
        // Bounds the whole request, body included; Qt's own transfer time-out counts idle time only.
        bool timedOut = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut] {
            timedOut = true;
            abortLater(reply);
        });
        deadline.start(environment.manifestTimeout);
        // Resumes when the reply has finished, which includes an abort, so the time-out also comes
        // through here.
        co_await reply;
        deadline.stop();

        // Tested first, because the abort leaves an error on the reply too and would otherwise be
        // reported as a plain network failure.
        if (timedOut)
            throw AppException(QStringLiteral("Nessuna risposta dal manifest entro %1 ms.")
                                   .arg(environment.manifestTimeout.count()));
        // Without a status no HTTP answer arrived at all, as with an unknown host or a refused
        // connection; the reply's own error text is then the only explanation.
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid())
            throwOsError(reply->errorString());
        const int status = statusValue.toInt();
        // Comes before the check of reply->error(): Qt reports a 404 as an error as well, and the
        // status would be lost in its text.
        if (status != 200)
            throw ManifestStatusException(status);
        // Even a 200 can end in an error, for instance when the connection breaks in the middle of
        // the body.
        if (reply->error() != QNetworkReply::NoError)
            throwOsError(reply->errorString());

        stage = QStringLiteral("decode");
        const QString text = decodeBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
        const std::optional<WindowsUpdateInfo> offer =
            readManifest(text, environment.installedVersion, stage, [&logPath](const QString &line) { appendCheckLog(logPath, line); });
        co_return offer;
    } catch (const std::exception &error) {
        // No stack traces in C++: the step that failed stands in for one.
        appendCheckLog(logPath, QStringLiteral("ERRORE controllo aggiornamenti: ") + errorText(error)
                                    + QStringLiteral("\n    at WindowsUpdateService::checkForUpdate (") + stage
                                    + QLatin1Char(')'));
        // The same exception goes on to the caller; the log entry does not replace it.
        throw;
    }
}

// Works on text alone, without network or files. Returns nothing when the manifest offers no newer
// version and throws when it is malformed. The checks run in a fixed order, and `stage` holds the
// one reached when an exception leaves.
std::optional<WindowsUpdateInfo> WindowsUpdateService::readManifest(const QString &text, const QString &installedVersion,
                                                                    QString &stage,
                                                                    const std::function<void(const QString &)> &log)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw FormatException(parseError.errorString());
    if (!document.isObject())
        throw FormatException(kInvalidManifest);
    const QJsonObject manifest = document.object();

    stage = QStringLiteral("manifest");
    const QString version = readText(manifest, QStringLiteral("version"));
    const QString urlText = readText(manifest, QStringLiteral("url"));
    const QString sha256 = readText(manifest, QStringLiteral("sha256")).toLower();
    // 64 is the length of a SHA-256 digest in hex. Its characters are not checked here; a wrong
    // one shows when the digest is compared with the downloaded file.
    if (version.isEmpty() || urlText.isEmpty() || sha256.size() != 64 || !isSafeVersion(version))
        throw FormatException(kInvalidManifest);

    stage = QStringLiteral("version");
    const QString installed = installedVersion.section(QLatin1Char('+'), 0, 0);
    if (log)
        log(QStringLiteral("Versione installata=") + installed + QStringLiteral("; disponibile=") + version);
    // An equal or older version ends the check before the address is examined, so a bad address in
    // a manifest that offers nothing new raises no error.
    if (_compareVersions(version, installed) <= 0)
        return std::nullopt;

    stage = QStringLiteral("url");
    // Strict mode rejects an address with stray characters; the tolerant default would repair it
    // silently.
    const QUrl installerUrl(urlText, QUrl::StrictMode);
    if (!installerUrl.isValid() || installerUrl.isRelative())
        throw FormatException(QStringLiteral("URL installer non valido: ") + urlText);
    if (!isAllowedInstallerUrl(installerUrl))
        throw FormatException(QStringLiteral("URL installer non consentito (serve HTTPS): ") + urlText);
    // Only a JSON true makes the update mandatory. A missing key, the text "true" or the number 1
    // leave it optional.
    const bool mandatory = manifest.value(QStringLiteral("mandatory")) == QJsonValue(true);
    // Read only for an update on offer: an older manifest's notes never make the check fail.
    const QString notes = readText(manifest, QStringLiteral("notes"));
    return WindowsUpdateInfo(version, installerUrl, sha256, mandatory, notes);
}

void WindowsUpdateService::cancelDownload()
{
    // Once the download has ended the pointer has expired and the call does nothing. The flag is
    // set before the abort is queued, so the coroutine finds it when it resumes.
    if (const std::shared_ptr<DownloadState> state = m_download.lock()) {
        state->cancelled = true;
        if (state->reply)
            abortLater(state->reply);
    }
}

QCoro::Task<> WindowsUpdateService::downloadAndInstall(WindowsUpdateInfo info)
{
    const WindowsUpdateEnvironment environment = m_environment;
    // Checked again although readManifest did so: the offer comes in as an argument, and its
    // version is about to form a path.
    if (!isSafeVersion(info.version()))
        throw AppException(kInvalidManifest);
    if (!isAllowedInstallerUrl(info.url()))
        throw AppException(QStringLiteral("URL installer non consentito (serve HTTPS): ") + info.url().toString());
    const QString installerPath =
        pathInFolder(environment.tempPath, QStringLiteral("MORVANE-") + info.version() + QStringLiteral("-Setup.exe"));

    auto state = std::make_shared<DownloadState>();
    // The service gets only a weak pointer; the coroutine's frame owns the state, which therefore
    // ends with the download.
    m_download = state;

    // One client per download; it goes with the frame, on failure too.
    const LaterOwned<QNetworkAccessManager> network(new QNetworkAccessManager);
    QNetworkReply *reply = network->get(QNetworkRequest(info.url()));
    state->reply = reply;

    QFile file(installerPath);
    bool opened = false;
    QString writeError;
    bool stalled = false;
    // Limits the silence between two signs of life, not the whole transfer: headers and each chunk
    // start it again, so a slow but steady download may take as long as it needs.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(environment.downloadInactivityTimeout);
    {
        // Connections live in this scope's context object only, so none outlives the frame.
        QObject context;
        QObject::connect(&idle, &QTimer::timeout, &context, [reply, &stalled] {
            stalled = true;
            abortLater(reply);
        });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [&idle] { idle.start(); });
        QObject::connect(reply, &QNetworkReply::readyRead, &context, [&] {
            idle.start();
            const QByteArray chunk = reply->readAll();
            // The chunk has been read off the reply by now, but the body of an error page is not
            // written, nor is data after a failed write.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 || !writeError.isEmpty())
                return;
            if (!opened) {
                // Opened with the first chunk of a 200 answer, so a refused download leaves an
                // earlier file of the same name untouched. Truncate drops what such a file held.
                opened = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                if (!opened) {
                    writeError = file.errorString();
                    abortLater(reply);
                    return;
                }
            }
            // A short write, as on a full disk, counts as a failure even if some bytes went
            // through.
            if (file.write(chunk) != chunk.size()) {
                writeError = file.errorString();
                abortLater(reply);
            }
        });
        idle.start();
        co_await reply;
        idle.stop();
    }

    // A cancel, a stall and a failed write all abort the reply, so they are tested before its
    // status and error, which would show only the abort. A cancel wins over a stall when both
    // happened.
    if (state->cancelled || stalled) {
        // Closed before the removal, since Windows does not delete a file that is still open here.
        if (opened)
            file.close();
        removeQuietly(installerPath);
        if (state->cancelled)
            throw AppException(QStringLiteral("Download aggiornamento annullato."));
        // Milliseconds divided as a decimal number, so 1500 reads as 1.5 and 30000 as 30.
        throw AppException(QStringLiteral("Download aggiornamento interrotto: nessun dato ricevuto per %1 secondi.")
                               .arg(environment.downloadInactivityTimeout.count() / 1000.0));
    }
    if (!writeError.isEmpty())
        throwOsError(writeError);
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        throwOsError(reply->errorString());
    if (statusValue.toInt() != 200)
        throw AppException(QStringLiteral("Download aggiornamento fallito (%1).").arg(statusValue.toInt()));
    if (reply->error() != QNetworkReply::NoError)
        throwOsError(reply->errorString());
    // An empty 200 body brings no chunk, so the file was not opened yet. Creating it here gives
    // the digest check a file to read, and truncating keeps an older installer from being checked
    // in its place.
    if (!opened && !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throwOsError(file.errorString());
    // Buffered bytes reach the file here, so a late write error is seen before the digest is
    // taken.
    if (!file.flush())
        throwOsError(file.errorString());
    file.close();

    // The digest is taken from the file on disk, not from the chunks, so it also covers the
    // writing. A file that does not match is removed and never started.
    if (sha256OfFile(installerPath) != info.sha256()) {
        removeQuietly(installerPath);
        throw AppException(QStringLiteral("Verifica integrità aggiornamento non riuscita."));
    }
#ifndef Q_OS_WIN
    // The POSIX updater runs the installer as a program.
    QFile::setPermissions(installerPath, QFile::permissions(installerPath) | QFile::ExeOwner | QFile::ReadOwner);
#endif

    // The updater is looked for next to the running executable, not in the working directory.
    const QString updater =
        QDir::toNativeSeparators(QFileInfo(environment.hostExecutablePath).absoluteDir().filePath(kUpdaterFileName));
    if (!QFileInfo::exists(updater))
        throw AppException(QStringLiteral("Componente MORVANEUpdater.exe non disponibile. Reinstallare Morvane con una "
                                          "versione che include l\u2019updater nativo."));

    // A copy in the temporary folder is what runs, so the installed updater is not in use while
    // the installer replaces files. The time in the name sets attempts apart, because QFile::copy
    // refuses to overwrite an existing file.
    const QString updaterCopy = pathInFolder(environment.tempPath, QStringLiteral("MORVANEUpdater-") + info.version()
                                                                       + QLatin1Char('-')
                                                                       + QString::number(environment.nowMs())
                                                                       + QStringLiteral(".exe"));
    QFile source(updater);
    if (!source.copy(updaterCopy))
        throwOsError(source.errorString());

    const QString launcherLog = pathInFolder(environment.tempPath, QStringLiteral("MORVANE-updater-launcher.log"));
    QFile log(launcherLog);
    // Started afresh for each update; the updater receives the same path as `--log`. A failure to
    // write it stops the update before anything is launched.
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throwOsError(log.errorString());
    const QByteArray line =
        logLine(QStringLiteral("Update ") + info.version() + QStringLiteral(" preparato con updater nativo.")).toUtf8();
    if (log.write(line) != line.size() || !log.flush())
        throwOsError(log.errorString());
    log.close();

    QProcess process;
    process.setProgram(updaterCopy);
    // Each argument is its own list entry, so paths with blanks need no quoting here. The process
    // id identifies this application to the updater.
    process.setArguments({QStringLiteral("--pid"), QString::number(environment.processId),
                          QStringLiteral("--installer"), installerPath,
                          QStringLiteral("--app"), environment.hostExecutablePath,
                          QStringLiteral("--log"), launcherLog,
                          QStringLiteral("--inno-log"),
                          pathInFolder(environment.tempPath, QStringLiteral("MORVANE-update.log"))});
    process.setWorkingDirectory(QDir::currentPath());
    // Detached, so the updater outlives this process. When it does not start, the exception leaves
    // the application running.
    if (!process.startDetached())
        throwOsError(process.errorString());

    // Last on purpose: it is reached only after the installer was verified and the updater
    // started.
    environment.exitProcess(0);
}
