/*
 * Tests the update service without widgets, at three depths: its static rules for versions, paths,
 * URLs and text decoding, then whole manifest checks, then whole installs. Checks and installs run
 * on an UpdateMachine whose environment puts TEMP, the clock and the process exit under the test's
 * control. An install goes from the version and URL rules through download and hash verification
 * to a private updater copy, its launch and the exit request, and the failure cases stop it at
 * several of those steps. Results are read from the awaited task, the logs, the files left in TEMP
 * and machine.exitCodes.
 */
#include "runner/test_entry.h"
#include "services/update/windows_update_service.h"
#include "support/await.h"
#include "support/failure_of.h"
#include "support/scripted_http_server.h"
#include "update/update_test_support.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The updater in these tests records its arguments instead of running an installer, so what counts
// about this script is that its bytes match the hash passed along with it.
const QByteArray kEchoInstaller = "#!/bin/sh\necho installer\n";

// Builds the release description directly, without a manifest. That lets install cases pass
// versions and URLs that checkForUpdate would already have refused.
WindowsUpdateInfo infoFor(const QUrl &url, const QByteArray &bytes, QString version = QStringLiteral("1.0.49"))
{
    return WindowsUpdateInfo(std::move(version), url, sha256Hex(bytes), false, QString());
}

// Bare file names sorted by name, so the results can be compared with fixed lists.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class WindowsUpdateServiceTest final : public QObject
{
    Q_OBJECT

private slots:
    void compareVersions_data();
    void compareVersions();
    void safeVersion_data();
    void safeVersion();
    void pathInFolder_data();
    void pathInFolder();
    void installerUrl_data();
    void installerUrl();
    void decodeBody_data();
    void decodeBody();

    void check_data();
    void check();
    void checkBlankLocationDoesNothing();
    void checkWithoutAnswerTimesOut();

    void installHandsOverToUpdater();
    void installTwiceKeepsTwoUpdaterCopies();
    void installFailures_data();
    void installFailures();
    void installStalledDownloadTimesOut();
    void installCancelledStartsNothing();
};

// Rows give two versions and the sign of their comparison. Anything after the numeric core is
// dropped, the parts are compared as numbers from the left, and a part that is missing or not a
// number counts as 0.
void WindowsUpdateServiceTest::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("build suffix ignored") << "1.0.48+9" << "1.0.48" << 0;
    // Cut to 1.0.49, whose third part 49 beats 48. A pre-release therefore ranks the same as its
    // final release, not below it as in semantic versioning.
    QTest::newRow("pre-release counts as its release") << "1.0.49-rc1" << "1.0.48" << 1;
    QTest::newRow("beta of next is newer") << "1.0.48-beta" << "1.0.47" << 1;
    QTest::newRow("missing part is 0") << "1.2" << "1.2.0" << 0;
    // As text "10" sorts before "9", so this row and its mirror below would come out reversed
    // under a string comparison.
    QTest::newRow("numeric, not textual") << "1.0.10" << "1.0.9" << 1;
    QTest::newRow("older") << "1.0.9" << "1.0.10" << -1;
    QTest::newRow("letters count as 0") << "1.x.3" << "1.0.3" << 0;
    QTest::newRow("blank part is 0") << "1..3" << "1.0.3" << 0;
    QTest::newRow("longer list newer") << "1.0.0.1" << "1.0" << 1;
    // Were "+1" read as a number, this would compare 1.1 with 1.0 and give 1. The plus sign must
    // not make a positive part.
    QTest::newRow("signed part is 0") << "1.+1" << "1.0" << 0;
    QTest::newRow("major wins") << "2.0" << "1.99.99" << 1;
}

void WindowsUpdateServiceTest::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int result = WindowsUpdateService::_compareVersions(a, b);
    // Reduces any result to -1, 0 or 1, since just the sign is part of the contract. 5 gives 1 - 0
    // = 1, and -5 gives 0 - 1 = -1.
    QCOMPARE((result > 0) - (result < 0), sign);
    // Swapping the arguments must flip the sign, and equal versions must stay equal both ways
    // round.
    const int reverse = WindowsUpdateService::_compareVersions(b, a);
    QCOMPARE((reverse > 0) - (reverse < 0), -sign);
}

// The version ends up in the names of the installer and of the updater copy in TEMP, so
// separators, parent steps and colons must be refused. Accepted are numbers joined by dots, with
// an optional suffix after a minus, a plus or both.
void WindowsUpdateServiceTest::safeVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "1.0.49" << true;
    QTest::newRow("one number") << "2" << true;
    QTest::newRow("pre-release") << "1.0.49-rc1" << true;
    QTest::newRow("build") << "1.0.49+9" << true;
    QTest::newRow("both, dotted suffix") << "1.0.49-rc.1+build7" << true;
    QTest::newRow("backslash parent") << "..\\..\\evil" << false;
    QTest::newRow("slash") << "1.0/../../x" << false;
    // Stricter than _compareVersions, which reads a blank part or a part with letters as 0. Here
    // both forms are refused.
    QTest::newRow("dot dot inside") << "1..0" << false;
    QTest::newRow("letters in core") << "1.x.3" << false;
    QTest::newRow("blank") << "1.0 49" << false;
    QTest::newRow("empty suffix") << "1.0-" << false;
    QTest::newRow("trailing dot") << "1.0." << false;
    QTest::newRow("colon") << "1.0:x" << false;
    // In many regular expression dialects a plain $ also matches before a final newline, so a
    // pattern anchored that way would let this one through.
    QTest::newRow("newline") << "1.0\n" << false;
    // An Arabic-Indic digit, which QChar::isDigit accepts. The rule takes the ASCII digits 0 to 9.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("1.\u0661") << false;
}

void WindowsUpdateServiceTest::safeVersion()
{
    QFETCH(QString, version);
    QFETCH(bool, safe);
    QCOMPARE(WindowsUpdateService::isSafeVersion(version), safe);
}

// The folder is joined to a name that must stay a single component: a separator, a parent step or
// an empty name is refused with an exception.
void WindowsUpdateServiceTest::pathInFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("plain") << "/tmp/t" << "MORVANE-1.0-Setup.exe" << "/tmp/t/MORVANE-1.0-Setup.exe";
    // The slash already there is not doubled in the result.
    QTest::newRow("folder with trailing slash") << "/tmp/t/" << "a.log" << "/tmp/t/a.log";
    QTest::newRow("parent") << "/tmp/t" << "MORVANE-../../x-Setup.exe" << "";
    // The backslash is refused even on systems where it is an ordinary character in a file name,
    // because on Windows it separates folders.
    QTest::newRow("backslash") << "/tmp/t" << "MORVANE-..\\x-Setup.exe" << "";
    QTest::newRow("dot dot alone") << "/tmp/t" << ".." << "";
    QTest::newRow("empty") << "/tmp/t" << "" << "";
}

void WindowsUpdateServiceTest::pathInFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // An empty expectation stands for the refusal, as no accepted row yields an empty path.
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(AppException, WindowsUpdateService::pathInFolder(folder, name));
        return;
    }
    QCOMPARE(WindowsUpdateService::pathInFolder(folder, name), expected);
}

// HTTPS is allowed to any host, plain HTTP just to the loopback of the same machine, and other
// schemes not at all.
void WindowsUpdateServiceTest::installerUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://releases.example.com/MORVANE-1.0.49-Setup.exe" << true;
    // Schemes are case-insensitive and QUrl stores them in lower case.
    QTest::newRow("HTTPS upper case") << "HTTPS://releases.example.com/x.exe" << true;
    QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/x.exe" << true;
    QTest::newRow("http loopback 127/8") << "http://127.5.6.7/x.exe" << true;
    QTest::newRow("http loopback v6") << "http://[::1]:8080/x.exe" << true;
    QTest::newRow("http localhost") << "http://localhost/x.exe" << true;
    QTest::newRow("http public") << "http://releases.example.com/x.exe" << false;
    QTest::newRow("http LAN") << "http://192.168.1.20/x.exe" << false;
    // A DNS name that merely starts like a loopback address. Testing the host by its prefix would
    // accept it, so the whole host has to be parsed as an address.
    QTest::newRow("http host looking loopback") << "http://127.0.0.1.example.com/x.exe" << false;
    QTest::newRow("ftp") << "ftp://releases.example.com/x.exe" << false;
    QTest::newRow("file") << "file:///tmp/x.exe" << false;
    // Without scheme and host there is nothing to judge, so a relative URL is refused.
    QTest::newRow("relative") << "/x.exe" << false;
}

void WindowsUpdateServiceTest::installerUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(WindowsUpdateService::isAllowedInstallerUrl(QUrl(url)), allowed);
}

// The charset comes from the declared parameter if it is known. With none declared, JSON is read
// as UTF-8 and other types as Latin-1.
void WindowsUpdateServiceTest::decodeBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("expected");
    // The accented letter takes two bytes in UTF-8 and one in Latin-1, so a wrong choice shows:
    // these 7 bytes give 6 characters as UTF-8 but 7 as Latin-1.
    const QByteArray utf8 = QString::fromUtf8("Novità").toUtf8();
    const QByteArray latin1 = QString::fromUtf8("Novità").toLatin1();
    QTest::newRow("bare JSON is UTF-8") << utf8 << QByteArray("application/json") << QString::fromUtf8("Novità");
    QTest::newRow("declared UTF-8") << utf8 << QByteArray("text/plain; charset=utf-8") << QString::fromUtf8("Novità");
    QTest::newRow("declared quoted") << utf8 << QByteArray("text/plain; charset=\"UTF-8\"") << QString::fromUtf8("Novità");
    QTest::newRow("JSON declared Latin-1") << latin1 << QByteArray("application/json; charset=iso-8859-1")
                                           << QString::fromUtf8("Novità");
    QTest::newRow("other type is Latin-1") << utf8 << QByteArray("text/plain") << QString::fromLatin1(utf8);
    QTest::newRow("no type is Latin-1") << utf8 << QByteArray() << QString::fromLatin1(utf8);
    // A charset that is declared but unknown falls back to Latin-1 even for JSON; the UTF-8
    // default applies when none is declared.
    QTest::newRow("unknown charset is Latin-1") << utf8 << QByteArray("application/json; charset=x-nothing")
                                                << QString::fromLatin1(utf8);
}

void WindowsUpdateServiceTest::decodeBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, expected);
    QCOMPARE(WindowsUpdateService::decodeBody(body, contentType), expected);
}

// Rows are raw manifest bodies, with what the check must then return or throw. Placeholders are
// filled in by check(), since the hash is computed at run time.
void WindowsUpdateServiceTest::check_data()
{
    QTest::addColumn<QByteArray>("manifest"); // "%HASH%" is a valid hash, "%URL%" a loopback installer URL
    QTest::addColumn<QString>("error");       // empty: no failure
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<QString>("notes");

    // Blanks around the version, URL, hash and notes are trimmed, and a key the service does not
    // know is ignored.
    const QByteArray valid = R"({"version":" 1.0.49 ","url":" %URL% ","sha256":" %HASH% ","mandatory":true,"notes":"  Correzioni  ","extra":[1]})";
    QTest::newRow("newer, trimmed, mandatory") << valid << "" << true << true << "Correzioni";
    QTest::newRow("upper-case hash")
        << QByteArray(R"({"version":"1.0.49","url":"%URL%","sha256":"%UPPERHASH%"})") << "" << true << false << "";
    // The flag counts when it is the JSON value true. The text "true" leaves the update optional
    // instead of failing the manifest.
    QTest::newRow("\"true\" as text is optional")
        << QByteArray(R"({"version":"1.0.49-rc1","url":"%URL%","sha256":"%HASH%","mandatory":"true"})") << "" << true
        << false << "";
    // The suffix is dropped, so 1.0.48+9 equals the installed 1.0.48: no offer and no error.
    QTest::newRow("build of installed is not newer")
        << QByteArray(R"({"version":"1.0.48+9","url":"%URL%","sha256":"%HASH%"})") << "" << false << false << "";
    QTest::newRow("older")
        << QByteArray(R"({"version":"1.0.47","url":"%URL%","sha256":"%HASH%"})") << "" << false << false << "";
    // Notes of the wrong type do no harm here, because the check ends at the version comparison
    // before reading them. The same mistake in a newer release is an error, see "notes as number".
    QTest::newRow("older with notes that are not text")
        << QByteArray(R"({"version":"1.0.47","url":"%URL%","sha256":"%HASH%","notes":{"it":"x"}})") << "" << false << false
        << "";

    const QString invalid = QStringLiteral("FormatException: Manifest aggiornamenti non valido.");
    QTest::newRow("63-character hash")
        << QByteArray(R"({"version":"1.0.49","url":"%URL%","sha256":"%HASH63%"})") << invalid << false << false << "";
    // The digit after the placeholder is appended to a full hash of 64 characters, making 65.
    QTest::newRow("65-character hash")
        << QByteArray(R"({"version":"1.0.49","url":"%URL%","sha256":"%HASH%0"})") << invalid << false << false << "";
    // A JSON number is not converted to text, so a version written without quotes makes the
    // manifest invalid.
    QTest::newRow("version as number")
        << QByteArray(R"({"version":1.049,"url":"%URL%","sha256":"%HASH%"})") << invalid << false << false << "";
    QTest::newRow("url as object")
        << QByteArray(R"({"version":"1.0.49","url":{},"sha256":"%HASH%"})") << invalid << false << false << "";
    QTest::newRow("notes as number")
        << QByteArray(R"({"version":"1.0.49","url":"%URL%","sha256":"%HASH%","notes":3})") << invalid << false << false
        << "";
    QTest::newRow("blank version")
        << QByteArray(R"({"version":"  ","url":"%URL%","sha256":"%HASH%"})") << invalid << false << false << "";
    QTest::newRow("missing url") << QByteArray(R"({"version":"1.0.49","sha256":"%HASH%"})") << invalid << false << false
                                 << "";
    // In the raw string each doubled backslash is a JSON escape, so the service sees single
    // backslashes after the minus sign.
    QTest::newRow("version with backslash parent")
        << QByteArray(R"({"version":"9.0.0-..\\..\\x","url":"%URL%","sha256":"%HASH%"})") << invalid << false << false
        << "";
    QTest::newRow("version with slash")
        << QByteArray(R"({"version":"9.0/x","url":"%URL%","sha256":"%HASH%"})") << invalid << false << false << "";
    QTest::newRow("not an object") << QByteArray(R"(["1.0.49"])") << invalid << false << false << "";
    // URL faults have a message of their own that quotes the URL. Its different beginning also
    // tells check() that the versions were compared before this failure.
    QTest::newRow("http to a public host")
        << QByteArray(R"({"version":"1.0.49","url":"http://releases.example.com/x.exe","sha256":"%HASH%"})")
        << "FormatException: URL installer non consentito (serve HTTPS): http://releases.example.com/x.exe" << false
        << false << "";
    QTest::newRow("unparsable url")
        << QByteArray(R"({"version":"1.0.49","url":"https://exa mple.com/%zz","sha256":"%HASH%"})")
        << "FormatException: URL installer non valido: https://exa mple.com/%zz" << false << false << "";
}

void WindowsUpdateServiceTest::check()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, error);
    QFETCH(bool, offered);
    QFETCH(bool, mandatory);
    QFETCH(QString, notes);

    const QString hash = sha256Hex(kEchoInstaller);
    const QByteArray installerUrl = "https://releases.example.com/MORVANE-Setup.exe";
    // The placeholders do not overlap, as %HASH63% does not contain %HASH%, so the order of the
    // replacements does not matter. A check downloads no installer, so the URL need not lead
    // anywhere.
    manifest.replace("%URL%", installerUrl)
        .replace("%UPPERHASH%", hash.toUpper().toLatin1())
        .replace("%HASH63%", hash.left(63).toLatin1())
        .replace("%HASH%", hash.toLatin1());
    const QUrl manifestUrl = publishRelease(QStringLiteral(".json"), manifest);

    QTemporaryDir root;
    UpdateMachine machine(root.path());
    // The URL already has a query, so the service must add its _t parameter with an ampersand and
    // keep the channel. The log entry tested below shows the joined result.
    WindowsUpdateService service(machine.environment(manifestUrl.toString() + QStringLiteral("?channel=stable")));

    std::optional<WindowsUpdateInfo> info;
    QString failure;
    // failure stays empty when nothing is thrown, so comparing it with the row's error covers
    // success and failure alike.
    try {
        info = awaitTask(service.checkForUpdate());
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    QCOMPARE(failure, error);
    QCOMPARE(info.has_value(), offered);
    if (info) {
        // The offered version keeps its suffix, although the comparison ignores it, and has lost
        // the blanks around it.
        QCOMPARE(info->version(), QString::fromUtf8(manifest).contains(QStringLiteral("rc1")) ? QStringLiteral("1.0.49-rc1")
                                                                                              : QStringLiteral("1.0.49"));
        QCOMPARE(info->url(), QUrl(QString::fromLatin1(installerUrl)));
        // Also holds for the row with the upper-case hash, so the service returns the hash in the
        // same form as sha256Hex.
        QCOMPARE(info->sha256(), hash);
        QCOMPARE(info->mandatory(), mandatory);
        QCOMPARE(info->notes(), notes);
    }

    const QStringList log = logMessages(service.checkLogPath());
    QVERIFY2(!log.isEmpty(), "nothing logged");
    QCOMPARE(log[0], QStringLiteral("Controllo manifest: ") + manifestUrl.toString()
                         + QStringLiteral("?channel=stable&_t=1767225600000"));
    // Notes are read after the versions are compared.
    const bool versionsRead = !error.startsWith(QStringLiteral("FormatException: Manifest")) || QTest::currentDataTag() == QByteArrayLiteral("notes as number");
    // Index of the next entry to test, and at the end the number of entries expected. A plain
    // success or an older version gives 2, a malformed hash also 2 (request and error), and
    // numeric notes 3 (request, versions and error).
    int next = 1;
    if (versionsRead) {
        QVERIFY(log.size() > next);
        // The prefix stops at 1.0.4 so that it fits 1.0.47, 1.0.48+9 and 1.0.49 alike.
        QVERIFY2(log[next].startsWith(QStringLiteral("Versione installata=1.0.48; disponibile=1.0.4")), qPrintable(log[next]));
        ++next;
    }
    if (!error.isEmpty()) {
        // The error's text, then on further lines of the same entry where it failed.
        const QStringList entry = log.value(next).split(QLatin1Char('\n'));
        QCOMPARE(entry.first(), QStringLiteral("ERRORE controllo aggiornamenti: ") + error);
        QVERIFY2(entry.size() > 1, qPrintable(log.value(next)));
        ++next;
    }
    // Catches surplus entries as well as missing ones.
    QCOMPARE(log.size(), next);
}

// A location made of blanks switches the check off: no update, no exception, and not even a log
// file.
void WindowsUpdateServiceTest::checkBlankLocationDoesNothing()
{
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    WindowsUpdateService service(machine.environment(QStringLiteral("   ")));
    QVERIFY(!awaitTask(service.checkForUpdate()).has_value());
    QVERIFY(!QFileInfo::exists(service.checkLogPath()));

    // A missing manifest is a failure with its status, logged.
    const QUrl missing = publishRelease(QStringLiteral(".json"), "{}").resolved(QUrl(QStringLiteral("absent.json")));
    WindowsUpdateService absent(machine.environment(missing.toString()));
    QString failure;
    try {
        awaitTask(absent.checkForUpdate());
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    QCOMPARE(failure, QStringLiteral("Exception: Manifest HTTP 404."));
    // The blank check wrote nothing, so entry 0 is this request and entry 1 its failure. The entry
    // goes on with the place of the failure, so the comparison takes its first line alone.
    QCOMPARE(logMessages(absent.checkLogPath()).value(1).section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("ERRORE controllo aggiornamenti: Exception: Manifest HTTP 404."));
}

void WindowsUpdateServiceTest::checkWithoutAnswerTimesOut()
{
    // Headers but a body that never completes: the whole request is bounded, not only idle time.
    ScriptedHttpServer server;
    // 100 bytes are announced and 6 sent, so the reply has begun but cannot complete.
    server.answerAll(ScriptedHttpServer::Reply::stalled("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"vers"));
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    WindowsUpdateEnvironment environment = machine.environment(server.url(QStringLiteral("/updates/windows.json")).toString());
    // Set on the copy before the service is built from it. The value also appears in the expected
    // message, and it lies far below the 5000 given to awaitTask, so the service's own limit ends
    // the wait.
    environment.manifestTimeout = std::chrono::milliseconds(300);
    WindowsUpdateService service(environment);
    QString failure;
    try {
        awaitTask(service.checkForUpdate(), 5000);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    QCOMPARE(failure, QStringLiteral("Exception: Nessuna risposta dal manifest entro 300 ms."));
    QVERIFY(logMessages(service.checkLogPath()).value(1).startsWith(QStringLiteral("ERRORE controllo aggiornamenti: ")));
}

// The full path of a successful install: the old log is replaced, the installer verified and
// stored, the updater copied and started, and the exit requested with code 0.
void WindowsUpdateServiceTest::installHandsOverToUpdater()
{
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    // An earlier update's launcher log must not survive.
    QFile old(machine.tempPath + QStringLiteral("/MORVANE-updater-launcher.log"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("[2025-01-01T00:00:00.000] Update 1.0.40 preparato con updater nativo.\r\n[x] updater step\r\n");
    old.close();

    const QUrl url = publishRelease(QStringLiteral("-Setup.exe"), kEchoInstaller);
    WindowsUpdateService service(machine.environment());
    awaitTask(service.downloadAndInstall(infoFor(url, kEchoInstaller)));

    QCOMPARE(machine.exitCodes, QList<int>{0});
    const QString installer = machine.tempPath + QStringLiteral("/MORVANE-1.0.49-Setup.exe");
    QFile downloaded(installer);
    QVERIFY(downloaded.open(QIODevice::ReadOnly));
    QCOMPARE(downloaded.readAll(), kEchoInstaller);
    // A newly written file has no execute permission on Unix by default, so this shows that the
    // install sets it.
    QVERIFY(QFileInfo(installer).isExecutable());
    // The name joins the version and a reading of the machine's clock, which starts at nextMs. The
    // updater is started from this copy, as the first recorded argument shows.
    const QString copy = machine.tempPath + QStringLiteral("/MORVANEUpdater-1.0.49-1767225600000.exe");
    QVERIFY(QFileInfo::exists(copy));
    // Comparing the whole list proves that both lines written above are gone, not just that the
    // new entry was added.
    QCOMPARE(logMessages(machine.tempPath + QStringLiteral("/MORVANE-updater-launcher.log")),
             QStringList{QStringLiteral("Update 1.0.49 preparato con updater nativo.")});

    // The updater runs in a separate process and may still be starting when the install task has
    // ended.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(machine.argumentsFile), 10000);
    QFile recorded(machine.argumentsFile);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    const QStringList arguments = QString::fromUtf8(recorded.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first entry is the program path, the rest are pairs of option and value. The updater
    // gets the process id, the installer, the program to start and two separate logs, its own and
    // the installer's.
    const QStringList expected{copy,
                               QStringLiteral("--pid"), QStringLiteral("4242"),
                               QStringLiteral("--installer"), installer,
                               QStringLiteral("--app"), machine.hostPath,
                               QStringLiteral("--log"), machine.tempPath + QStringLiteral("/MORVANE-updater-launcher.log"),
                               QStringLiteral("--inno-log"), machine.tempPath + QStringLiteral("/MORVANE-update.log")};
    QCOMPARE(arguments, expected);
    QVERIFY2(!QFileInfo::exists(service.checkLogPath()), "the download writes nothing to the check log");
}

// Installs the same version twice with one service, so the first run must leave nothing behind
// that blocks the second.
void WindowsUpdateServiceTest::installTwiceKeepsTwoUpdaterCopies()
{
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    const QUrl url = publishRelease(QStringLiteral("-Setup.exe"), kEchoInstaller);
    WindowsUpdateService service(machine.environment());
    awaitTask(service.downloadAndInstall(infoFor(url, kEchoInstaller)));
    awaitTask(service.downloadAndInstall(infoFor(url, kEchoInstaller)));
    QCOMPARE(machine.exitCodes, (QList<int>{0, 0}));
    const QStringList files = filesIn(machine.tempPath);
    // The version is the same, so the time keeps the names apart: the clock has moved one step,
    // from 000 to 001 at the end, and the second copy does not overwrite the first.
    QCOMPARE(files.filter(QStringLiteral("MORVANEUpdater-")),
             (QStringList{QStringLiteral("MORVANEUpdater-1.0.49-1767225600000.exe"),
                          QStringLiteral("MORVANEUpdater-1.0.49-1767225600001.exe")}));
    // The installer's name has no time in it, so the second download replaces the first file.
    QCOMPARE(files.filter(QStringLiteral("Setup")), QStringList{QStringLiteral("MORVANE-1.0.49-Setup.exe")});
}

void WindowsUpdateServiceTest::installFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("installerKept");
    // The download completes but its bytes do not match the hash, so the file has to be removed
    // again.
    QTest::newRow("hash mismatch") << "hash" << "Exception: Verifica integrità aggiornamento non riuscita." << false;
    // The missing updater is noticed after the installer has been downloaded and verified, which
    // is why this is the one row where the file stays.
    QTest::newRow("updater missing")
        << "updater"
        << QString::fromUtf8("Exception: Componente MORVANEUpdater.exe non disponibile. Reinstallare Morvane con una "
                             "versione che include l\u2019updater nativo.")
        << true;
    QTest::newRow("not found") << "status" << "Exception: Download aggiornamento fallito (404)." << false;
    // The install repeats the version and URL rules itself, so a description that did not come
    // from checkForUpdate is held to them too. The failure here is a plain Exception, where the
    // check throws a FormatException.
    QTest::newRow("version with parent") << "version" << "Exception: Manifest aggiornamenti non valido." << false;
    QTest::newRow("plain http elsewhere")
        << "url" << "Exception: URL installer non consentito (serve HTTPS): http://releases.example.com/x.exe" << false;
}

void WindowsUpdateServiceTest::installFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(bool, installerKept);

    QTemporaryDir root;
    // The fault "updater" is built into the machine. The others are built into the release
    // description below.
    UpdateMachine machine(root.path(), fault != QLatin1String("updater"));
    QUrl url = publishRelease(QStringLiteral("-Setup.exe"), kEchoInstaller);
    WindowsUpdateInfo info = infoFor(url, kEchoInstaller);
    // The relay still serves kEchoInstaller, but the hash belongs to other bytes, so the
    // verification fails and not the transfer.
    if (fault == QLatin1String("hash"))
        info = WindowsUpdateInfo(info.version(), url, sha256Hex("something else"), false, {});
    else if (fault == QLatin1String("status"))
        info = infoFor(url.resolved(QUrl(QStringLiteral("absent-Setup.exe"))), kEchoInstaller);
    else if (fault == QLatin1String("version"))
        info = infoFor(url, kEchoInstaller, QStringLiteral("1.0-..\\..\\x"));
    else if (fault == QLatin1String("url"))
        info = infoFor(QUrl(QStringLiteral("http://releases.example.com/x.exe")), kEchoInstaller);

    WindowsUpdateService service(machine.environment());
    QCOMPARE(failureTextOf(service.downloadAndInstall(info)), error);
    // A failed install must leave the application running, with no updater copy and no launcher
    // log left in TEMP.
    QVERIFY(machine.exitCodes.isEmpty());
    QCOMPARE(QFileInfo::exists(machine.tempPath + QStringLiteral("/MORVANE-1.0.49-Setup.exe")), installerKept);
    QCOMPARE(filesIn(machine.tempPath).filter(QStringLiteral("MORVANEUpdater")), QStringList());
    QVERIFY(!QFileInfo::exists(machine.tempPath + QStringLiteral("/MORVANE-updater-launcher.log")));
    // Looks for any name containing Setup, not just the final one, so partial downloads and files
    // named after the refused version would be found too.
    QCOMPARE(filesIn(machine.tempPath).filter(QStringLiteral("Setup")).size(), installerKept ? 1 : 0);
}

void WindowsUpdateServiceTest::installStalledDownloadTimesOut()
{
    ScriptedHttpServer server;
    server.answerAll(ScriptedHttpServer::Reply::stalled("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial"));
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    WindowsUpdateEnvironment environment = machine.environment();
    // Limits the silence between two pieces of data, not the whole download. Here 7 of 1000 bytes
    // arrive and then nothing, so it runs out after 300 ms, which the message gives as 0.3
    // seconds.
    environment.downloadInactivityTimeout = std::chrono::milliseconds(300);
    WindowsUpdateService service(environment);
    QCOMPARE(failureTextOf(service.downloadAndInstall(infoFor(server.url(QStringLiteral("/x.exe")), kEchoInstaller))),
             QStringLiteral("Exception: Download aggiornamento interrotto: nessun dato ricevuto per 0.3 secondi."));
    QVERIFY(machine.exitCodes.isEmpty());
    // TEMP is completely empty: the partial file is gone and no log or updater copy was made.
    QCOMPARE(filesIn(machine.tempPath), QStringList());
}

void WindowsUpdateServiceTest::installCancelledStartsNothing()
{
    ScriptedHttpServer server;
    server.answerAll(ScriptedHttpServer::Reply::stalled("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial"));
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    WindowsUpdateService service(machine.environment());
    // Has to be set up before the install starts, as the next statement does not return until the
    // task has ended. The timer fires from the event loop that runs during that wait.
    QTimer::singleShot(200, [&service] { service.cancelDownload(); });
    QCOMPARE(failureTextOf(service.downloadAndInstall(infoFor(server.url(QStringLiteral("/x.exe")), kEchoInstaller))),
             QStringLiteral("Exception: Download aggiornamento annullato."));
    // The server saw one connection, so the cancellation hit a transfer already under way and was
    // not followed by another attempt.
    QCOMPARE(server.connections(), 1);
    QVERIFY(machine.exitCodes.isEmpty());
    QCOMPARE(filesIn(machine.tempPath), QStringList());
}

MORVANE_TEST_MAIN(WindowsUpdateServiceTest)
#include "windows_update_service_test.moc"
