// The whole update on this machine: the real host checks the local relay's manifest, downloads
// and verifies the installer, starts a copy of the real updater and exits; the updater runs the
// test installer, which replaces the host by one that leaves after its first frame, and starts it.
#include "runner/test_entry.h"
#include "support/test_backend.h"
#include "update/update_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// A file that is missing or cannot be opened reads as empty, so the waits below can poll a log
// before it exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The installer records its arguments, then "installs" a host that marks its start and leaves
// after its first frame, without a manifest to check.
const QByteArray kInstaller = R"(#!/bin/sh
printf '%s\n' "$@" > "$MORVANE_E2E_DIR/installer-arguments.txt"
bin="$MORVANE_E2E_DIR/install/bin"
mv "$bin/Morvane" "$bin/Morvane.real"
cat > "$bin/Morvane" <<EOS
#!/bin/sh
echo \$\$ > "$MORVANE_E2E_DIR/restarted.pid"
MORVANE_EXIT_AFTER_FIRST_FRAME=1 MORVANE_UPDATE_MANIFEST_URL= MORVANE_UPDATE_AUTO_ACCEPT=0 exec "$bin/Morvane.real" > "$MORVANE_E2E_DIR/restarted-host.log" 2>&1
EOS
chmod 755 "$bin/Morvane"
exit 0
)";

} // namespace

class UpdateEndToEndTest final : public QObject
{
    Q_OBJECT

private slots:
    void updateRestartsHost();
};

// One slot covers the whole chain because each stage works on what the one before left on disk.
// After the host exits, the updater and the restarted host are no children of this test, so their
// progress can be seen only through files under the scratch folder.
void UpdateEndToEndTest::updateRestartsHost()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString base = scratch.path();
    const QString bin = base + QStringLiteral("/install/bin");
    const QString temp = base + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(temp) && QDir().mkpath(base + QStringLiteral("/home")));
    // Copies, because the installer script renames the host in this folder and the built binaries
    // must stay as they are. The data folder is only linked.
    QVERIFY(QFile::copy(QStringLiteral(MORVANE_HOST_PATH), bin + QStringLiteral("/Morvane")));
    QVERIFY(QFile::copy(QStringLiteral(MORVANE_UPDATER_PATH), bin + QStringLiteral("/morvane_updater")));
    QVERIFY(QFile::link(qEnvironmentVariable("MORVANE_DATA_DIR"), bin + QStringLiteral("/data")));

    // Published before the manifest, which has to contain its URL and digest. Despite the .exe
    // name, the content is the shell script above.
    const QUrl installerUrl = publishRelease(QStringLiteral("-Setup.exe"), kInstaller);
    // sha256Hex gives lower-case digits, so the update goes through only if the host accepts an
    // upper-case digest as well.
    const QJsonObject manifest{{QStringLiteral("version"), QStringLiteral("99.0.0")},
                               {QStringLiteral("url"), installerUrl.toString()},
                               {QStringLiteral("sha256"), sha256Hex(kInstaller).toUpper()},
                               {QStringLiteral("mandatory"), true}};
    const QUrl manifestUrl = publishRelease(QStringLiteral(".json"), QJsonDocument(manifest).toJson());

    TestBackend backend;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Sends the host's and the updater's temporary files into the scratch folder, where the checks
    // below look for the logs, the installer and the updater's copy.
    environment.insert(QStringLiteral("TMPDIR"), temp);
    environment.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/home/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/home/.local/share"));
    environment.insert(QStringLiteral("MORVANE_SECURE_STORAGE_FILE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MORVANE_CLOUD_URL"), backend.url().toString());
    environment.insert(QStringLiteral("MORVANE_CLOUD_PUBLISHABLE_KEY"), backend.anonKey());
    environment.insert(QStringLiteral("MORVANE_UPDATE_MANIFEST_URL"), manifestUrl.toString());
    environment.insert(QStringLiteral("MORVANE_UPDATE_AUTO_ACCEPT"), QStringLiteral("1"));
    // Passed down from the host through the updater to the installer script, which builds all its
    // paths from it.
    environment.insert(QStringLiteral("MORVANE_E2E_DIR"), base);
    // If inherited from the caller, it would make this first host leave after its first frame.
    // Only the restarted host gets it, from the wrapper script.
    environment.remove(QStringLiteral("MORVANE_EXIT_AFTER_FIRST_FRAME"));

    QProcess host;
    host.setProcessEnvironment(environment);
    host.setWorkingDirectory(base);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(bin + QStringLiteral("/Morvane"), {});
    QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
    // Must be read while the host runs, since QProcess no longer reports an id once the process
    // has ended. It is looked for in the launcher log further down.
    const qint64 hostPid = host.processId();
    QVERIFY2(host.waitForFinished(60000), "the host did not end after starting the updater");
    const QByteArray hostOutput = host.readAll();
    QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0, hostOutput.constData());

    // The check and the download.
    const QStringList checkLog = logMessages(temp + QStringLiteral("/MORVANE-update-check.log"));
    QCOMPARE(checkLog.size(), 2);
    // The value after "?_t=" is not known here, so only the part before it is compared.
    QVERIFY(checkLog[0].startsWith(QStringLiteral("Controllo manifest: ") + manifestUrl.toString() + QStringLiteral("?_t=")));
    QVERIFY2(checkLog[1].endsWith(QStringLiteral("; disponibile=99.0.0")), qPrintable(checkLog[1]));
    const QString installer = temp + QStringLiteral("/MORVANE-99.0.0-Setup.exe");
    QCOMPARE(readAll(installer), kInstaller);
    const QStringList copies = QDir(temp).entryList({QStringLiteral("MORVANEUpdater-99.0.0-*.exe")}, QDir::Files);
    QCOMPARE(copies.size(), 1);

    // The updater, started from its copy, waited for the host and ran the installer with the switches.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(base + QStringLiteral("/restarted.pid")), 60000);
    // The script prints one argument per line; skipping empty parts drops the piece after the last
    // newline.
    const QStringList installerArguments =
        QString::fromUtf8(readAll(base + QStringLiteral("/installer-arguments.txt"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(installerArguments, (QStringList{QStringLiteral("/SILENT"), QStringLiteral("/NORESTART"),
                                              QStringLiteral("/LOG=") + temp + QStringLiteral("/MORVANE-update.log")}));
    const QStringList launcherLog = logMessages(temp + QStringLiteral("/MORVANE-updater-launcher.log"));
    QVERIFY2(launcherLog.size() > 1, "the updater appends its steps to the launcher log");
    QCOMPARE(launcherLog[0], QStringLiteral("Update 99.0.0 preparato con updater nativo."));
    // The host's id in the log ties the updater's steps to the process that was started above.
    QVERIFY2(launcherLog.join(QLatin1Char('\n')).contains(QString::number(hostPid)), qPrintable(launcherLog.join('\n')));

    // The host started again and drew its first frame.
    const QString restartedLog = base + QStringLiteral("/restarted-host.log");
    const bool drew = QTest::qWaitFor([&] { return readAll(restartedLog).contains("first frame shown"); }, 60000);
    if (!drew) {
        bool ok = false;
        // The wrapper writes its own id and then uses exec, so the number is that of the restarted
        // host itself. An empty or broken file leaves ok false; ids below 2 are left out because
        // kill() treats 0 and negative numbers as groups and 1 is the init process.
        const int pid = QString::fromLatin1(readAll(base + QStringLiteral("/restarted.pid"))).trimmed().toInt(&ok);
        if (ok && pid > 1)
            ::kill(pid, SIGTERM); // the host this test caused to start, by its own id
    }
    // Checked only after the clean-up, because a failing QVERIFY2 returns at once and would leave
    // the host running.
    QVERIFY2(drew, readAll(restartedLog).constData());
}

MORVANE_TEST_MAIN(UpdateEndToEndTest)
#include "update_end_to_end_test.moc"
