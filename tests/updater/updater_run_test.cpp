/*
 * Runs the updater end to end against shell scripts that play the installer and the application,
 * and checks exit code, log, pauses and the marker files those scripts leave behind. Most of the
 * work is in run(), which takes a row with placeholders, fills in the temporary folder and process
 * ids, calls the updater in this process and compares the traces. Further tests call single
 * updater methods or start the built program. The tests share one temporary folder, so init()
 * removes the log and marker files before each of them.
 */
#include "posix_updater_platform.h"
#include "updater.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace morvane::updater;

namespace {

// The real POSIX layer, with the fixed pauses recorded instead of slept.
class RecordingPlatform final : public PosixUpdaterPlatform
{
public:
    // Returning at once keeps the pauses out of the measured time; run() compares the recorded
    // values and their order with the row.
    void pause(std::uint32_t milliseconds) override { pauses.append(int(milliseconds)); }
    QList<int> pauses;
};

// A failed QVERIFY in here marks the running test as failed but returns only from this helper, not
// from the test that called it.
void writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    // Closed before anyone runs it: this flushes the text, and Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    // The shell needs read permission as well as execute permission, because it opens the script
    // by its path.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Messages of every line, after checking the line frame: "[" 23-character timestamp "] " ... CR LF.
QStringList logMessages(const QString &path, QString *problem)
{
    QFile file(path);
    // A log that cannot be opened looks like an empty one here and reports no problem, so callers
    // that expect no file must test for that themselves.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        *problem = QStringLiteral("byte order mark");
    if (!bytes.isEmpty() && !bytes.endsWith("\r\n"))
        *problem = QStringLiteral("last line not ended by CR LF");
    static const QRegularExpression frame(
        QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] (.*)$"));
    QStringList messages;
    const QList<QByteArray> lines = bytes.split('\n');
    // Splitting text that ends in LF leaves an empty last element: "a\r\nb\r\n" gives "a\r", "b\r"
    // and "". The loop stops before it.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r'))
            *problem = QStringLiteral("line without CR: ") + QString::fromUtf8(line);
        line.chop(1);
        const QString text = QString::fromUtf8(line);
        // Bytes that are not valid UTF-8 decode to replacement characters, so encoding the text
        // again no longer gives the same bytes.
        if (text.toUtf8() != line)
            *problem = QStringLiteral("not UTF-8: ") + text;
        const auto match = frame.match(text);
        if (!match.hasMatch())
            *problem = QStringLiteral("bad frame: ") + text;
        // A line with a bad frame adds an empty message, so the list keeps one entry per line and
        // later messages stay in place.
        messages << match.captured(1);
    }
    return messages;
}

// An unreadable file gives an empty array instead of a failure, so run() can poll for a marker
// that has not been written yet.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class UpdaterRunTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Sleeps for 60 seconds and plays an application that does not close; run() starts it when
    // needed and later rows reuse it.
    QProcess m_alive;
    // Sleeps for 0.3 seconds and plays an application that closes while the updater waits for it.
    QProcess m_short;
    // Id of a process that has already finished, set once in initTestCase(); it plays an
    // application that closed before the updater looked.
    qint64 m_endedPid = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The data slots run before the processes of a row are started, so rows carry placeholders and
    // the ids are filled in here, at the moment of use. A QProcess that is not running reports 0
    // as its id.
    QString expand(QString text) const
    {
        text.replace(QStringLiteral("{dir}"), m_dir.path());
        text.replace(QStringLiteral("{alivePid}"), QString::number(m_alive.processId()));
        text.replace(QStringLiteral("{shortPid}"), QString::number(m_short.processId()));
        text.replace(QStringLiteral("{endedPid}"), QString::number(m_endedPid));
        return text;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QByteArray dir = m_dir.path().toUtf8();
        // The scripts write their arguments one per line, which shows both that they ran and how
        // the command line was split, then exit with the code in their name.
        for (int code : {0, 7})
            writeScript(path(QStringLiteral("installer-%1").arg(code)),
                        "for a in \"$@\"; do echo \"$a\"; done > '" + dir + "/installer-args'\nexit "
                            + QByteArray::number(code) + "\n");
        QVERIFY(QDir(m_dir.path()).mkpath(QString::fromUtf8("Aggiornamenti àè Обновление")));
        // Touches the same marker as the other installers, so the installerRan check works for
        // this path too.
        writeScript(path(QString::fromUtf8("Aggiornamenti àè Обновление/setup")),
                    "touch '" + dir + "/installer-args'\nexit 0\n");
        // Writes the number of its arguments, so "0" in the file proves both a restart and an
        // empty argument list.
        writeScript(path(QStringLiteral("host")), "echo $# > '" + dir + "/app-started'\n");
        // Created without execute permission, so the updater finds the file but fails to start it.
        QFile plain(path(QStringLiteral("not-executable")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        // Qt forgets the id once a process has finished: take it while it runs.
        QProcess ended;
        ended.start(QStringLiteral("sleep"), {QStringLiteral("0")});
        QVERIFY(ended.waitForStarted());
        m_endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
    }

    // Qt Test calls this before every test and every data row; a marker left by an earlier row
    // would otherwise count as a result of the next one.
    void init()
    {
        for (const QString &name : {QStringLiteral("log"), QStringLiteral("installer-args"), QStringLiteral("app-started")})
            QFile::remove(path(name));
    }

    // Ends the long sleeper and collects both children, so that no QProcess is destroyed while its
    // process still runs.
    void cleanupTestCase()
    {
        m_alive.kill();
        m_alive.waitForFinished();
        m_short.waitForFinished();
    }

    void run_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("waitLimit");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("messages"); // empty: no log file at all
        QTest::addColumn<QList<int>>("pauses");
        QTest::addColumn<bool>("installerRan");
        QTest::addColumn<bool>("restarted");

        const QStringList common{"--app", "{dir}/host", "--log", "{dir}/log", "--inno-log", "{dir}/setup.log"};
        const QStringList installer0{"--installer", "{dir}/installer-0"};
        const QStringList endedPid{"--pid", "{endedPid}"};
        const QStringList head{"MORVANEUpdater.exe avviato.", "Installer: {dir}/installer-0", "Applicazione: {dir}/host"};
        const QStringList success{"Richiesta elevazione UAC e avvio installer.", "Installer terminato. ExitCode=0",
                                  "MORVANE riavviato."};
        const int limit = 30000;

        QTest::newRow("no arguments") << QStringList{} << limit << 2 << QStringList{} << QList<int>{} << false << false;
        // "--log" comes last and has no value, so it is dropped and counts as missing: code 2,
        // with nowhere to write a log.
        QTest::newRow("--log without value")
            << (installer0 + endedPid + QStringList{"--app", "{dir}/host", "--inno-log", "{dir}/s.log", "--log"})
            << limit << 2 << QStringList{} << QList<int>{} << false << false;
        // mid(0, 4) keeps the "--app" and "--log" pairs and cuts off "--inno-log". The log path is
        // known here, yet no log is written.
        QTest::newRow("--inno-log missing") << (installer0 + endedPid + common.mid(0, 4)) << limit << 2 << QStringList{}
                                            << QList<int>{} << false << false;
        // The log holds just the refusal: the process id is checked before the three opening lines
        // are written.
        for (const char *pid : {"0", "", "12ab", "abc"})
            QTest::addRow("pid \"%s\"", pid) << (installer0 + QStringList{"--pid", pid} + common) << limit << 3
                                             << QStringList{"PID MORVANE non valido."} << QList<int>{} << false << false;

        const QStringList endedRun = head + QStringList{"Processo MORVANE già terminato."} + success;
        QTest::newRow("application already ended") << (installer0 + endedPid + common) << limit << 0 << endedRun
                                                    << QList<int>{800} << true << true;
        QTest::newRow("pid after white space") << (installer0 + QStringList{"--pid", " {endedPid}"} + common) << limit
                                               << 0 << endedRun << QList<int>{800} << true << true;
        // The first installer path does not exist and would end the run with code 4 if it were
        // used.
        QTest::newRow("same option twice: later wins, unknown ignored")
            << (QStringList{"--installer", "{dir}/nothing", "--silent", "x"} + installer0 + endedPid + common) << limit
            << 0 << endedRun << QList<int>{800} << true << true;
        // Two pauses in order: 700 once the application has gone, 800 between the installer's
        // success and the restart. An application that had already ended gets only the second.
        QTest::newRow("application ends during the wait")
            << (installer0 + QStringList{"--pid", "{shortPid}"} + common) << limit << 0
            << (head + QStringList{"Attesa chiusura completa di MORVANE PID={shortPid}",
                                   "MORVANE terminato; file applicazione rilasciati."} + success)
            << QList<int>{700, 800} << true << true;
        // A limit of 300 ms against a 60-second sleeper: the wait has to run out, and the
        // installer is not started.
        QTest::newRow("application alive past the wait limit")
            << (installer0 + QStringList{"--pid", "{alivePid}"} + common) << 300 << 5
            << (head + QStringList{"Attesa chiusura completa di MORVANE PID={alivePid}",
                                   "Timeout/errore attesa MORVANE. Codice=258"})
            << QList<int>{} << false << false;
        // The id belongs to a living process and the limit is 30 seconds, so looking for the
        // installer only after the wait would break the 10-second check in run().
        QTest::newRow("installer missing: no wait")
            << (QStringList{"--installer", "{dir}/nothing", "--pid", "{alivePid}"} + common) << limit << 4
            << QStringList{"MORVANEUpdater.exe avviato.", "Installer: {dir}/nothing", "Applicazione: {dir}/host",
                           "Installer non trovato o non accessibile."}
            << QList<int>{} << false << false;
        // The installer's own code becomes the updater's exit code, and the pause before the
        // restart is left out.
        QTest::newRow("installer fails with 7: no restart")
            << (QStringList{"--installer", "{dir}/installer-7"} + endedPid + common) << limit << 7
            << QStringList{"MORVANEUpdater.exe avviato.", "Installer: {dir}/installer-7", "Applicazione: {dir}/host",
                           "Processo MORVANE già terminato.", "Richiesta elevazione UAC e avvio installer.",
                           "Installer terminato. ExitCode=7", "Aggiornamento non completato con successo."}
            << QList<int>{} << true << false;
        // The start error appears twice, in the log message and as the exit code; no "Installer
        // terminato" line is written.
        QTest::newRow("installer cannot start: its error code")
            << (QStringList{"--installer", "{dir}/not-executable"} + endedPid + common) << limit << 13
            << QStringList{"MORVANEUpdater.exe avviato.", "Installer: {dir}/not-executable", "Applicazione: {dir}/host",
                           "Processo MORVANE già terminato.", "Richiesta elevazione UAC e avvio installer.",
                           "Avvio installer fallito. Win32=13", "Aggiornamento non completato con successo."}
            << QList<int>{} << false << false;
        // The update itself succeeded, so the failed restart is only logged. The 800 pause is
        // still recorded because it comes before the attempt.
        QTest::newRow("restart fails: still 0")
            << (installer0 + endedPid + QStringList{"--app", "{dir}/gone", "--log", "{dir}/log", "--inno-log", "{dir}/s.log"})
            << limit << 0
            << QStringList{"MORVANEUpdater.exe avviato.", "Installer: {dir}/installer-0", "Applicazione: {dir}/gone",
                           "Processo MORVANE già terminato.", "Richiesta elevazione UAC e avvio installer.",
                           "Installer terminato. ExitCode=0", "Riavvio MORVANE fallito. Win32=2"}
            << QList<int>{800} << true << false;
        QTest::newRow("non-ASCII installer path")
            << (QStringList{"--installer", QString::fromUtf8("{dir}/Aggiornamenti àè Обновление/setup")} + endedPid + common)
            << limit << 0
            << (QStringList{"MORVANEUpdater.exe avviato.",
                            QString::fromUtf8("Installer: {dir}/Aggiornamenti àè Обновление/setup"),
                            "Applicazione: {dir}/host", "Processo MORVANE già terminato."} + success)
            << QList<int>{800} << true << true;
        QTest::newRow("log folder missing: run completes without log")
            << (installer0 + endedPid + QStringList{"--app", "{dir}/host", "--log", "{dir}/no/such/log", "--inno-log", "{dir}/s.log"})
            << limit << 0 << QStringList{} << QList<int>{800} << true << true;
    }

    void run()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, waitLimit);
        QFETCH(int, exitCode);
        QFETCH(QStringList, messages);
        QFETCH(QList<int>, pauses);
        QFETCH(bool, installerRan);
        QFETCH(bool, restarted);

        if (m_alive.state() == QProcess::NotRunning) {
            m_alive.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(m_alive.waitForStarted());
        }
        // Started as late as possible and only for the row that names it: its 0.3 seconds run from
        // here, and it must still be alive when the updater first looks.
        if (arguments.join(QLatin1Char(' ')).contains(QStringLiteral("{shortPid}"))) {
            m_short.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
            QVERIFY(m_short.waitForStarted());
        }

        std::vector<std::string> tokens{"morvane_updater"};
        for (const QString &argument : arguments)
            tokens.push_back(expand(argument).toStdString());
        RecordingPlatform platform;
        // The limit comes from the row; 700 and 800 are the values the rows expect to find in the
        // recorded pauses.
        MORVANEUpdater updater(platform, UpdaterTiming{std::uint32_t(waitLimit), 700, 800});
        QElapsedTimer clock;
        clock.start();
        const std::uint32_t code = updater.run(tokens);
        const qint64 elapsed = clock.elapsed();

        QCOMPARE(int(code), exitCode);
        QString problem;
        QStringList expected;
        // Expanded before this test lets the event loop run, which is when QProcess would notice
        // that the short sleeper has ended and give up its id.
        for (const QString &message : messages)
            expected << expand(message);
        QCOMPARE(logMessages(path(QStringLiteral("log")), &problem), expected);
        QCOMPARE(problem, QString());
        // The message list alone cannot tell a missing log from an empty one.
        if (messages.isEmpty())
            QVERIFY(!QFile::exists(path(QStringLiteral("log"))));
        QCOMPARE(platform.pauses, pauses);
        // Rows that should not wait for long have a limit of 30 seconds, so a needless full wait
        // shows up here.
        QVERIFY2(elapsed < 10000, "the updater waited for the application far too long");
        QCOMPARE(QFile::exists(path(QStringLiteral("installer-args"))), installerRan);
        if (restarted) {
            // Started without arguments, detached: it may finish writing after we return.
            QTRY_COMPARE_WITH_TIMEOUT(readFile(path(QStringLiteral("app-started"))), QByteArray("0\n"), 5000);
        } else {
            // A wrongly started application would be detached too, so it gets a moment to leave
            // its marker before the check.
            QTest::qWait(50);
            QVERIFY(!QFile::exists(path(QStringLiteral("app-started"))));
        }
    }

    void installerGetsSilentSwitchesAndItsLog()
    {
        RecordingPlatform platform;
        MORVANEUpdater updater(platform);
        const std::string log = path(QStringLiteral("log")).toStdString();
        // The log path contains a blank and must still reach the script as one argument; the
        // quotes in the parameter string do not arrive with it.
        QCOMPARE(updater.RunInstaller(path(QStringLiteral("installer-7")).toStdString(), "/tmp/a b/setup.log", log), 7u);
        QFile args(path(QStringLiteral("installer-args")));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll(), QByteArray("/SILENT\n/NORESTART\n/LOG=/tmp/a b/setup.log\n"));
    }

    void everyLineIsOnDiskBeforeTheInstallerRuns()
    {
        // The installer sees the request line already written; the file is not held open meanwhile.
        const QString installer = path(QStringLiteral("installer-copies-log"));
        // The copy freezes the log as it was while the installer ran; lines written after its exit
        // are missing from it.
        writeScript(installer, "cp '" + path(QStringLiteral("log")).toUtf8() + "' '" + m_dir.path().toUtf8()
                                   + "/log-seen'\n");
        RecordingPlatform platform;
        MORVANEUpdater updater(platform);
        QCOMPARE(updater.RunInstaller(installer.toStdString(), "x", path(QStringLiteral("log")).toStdString()), 0u);
        QString problem;
        QCOMPARE(logMessages(path(QStringLiteral("log-seen")), &problem),
                 QStringList{"Richiesta elevazione UAC e avvio installer."});
    }

    void appendsToTheApplicationsFirstLine()
    {
        QFile log(path(QStringLiteral("log")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("[2026-09-15T10:02:43.000] Update 1.0.49 preparato con updater nativo.\r\n");
        // Closed so that the first line is in the file before the updater appends its own.
        log.close();
        RecordingPlatform platform;
        MORVANEUpdater updater(platform);
        updater.WriteLogLine(path(QStringLiteral("log")).toStdString(), "MORVANE riavviato.");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().split('\n');
        // Two lines plus the empty piece after the last LF. The lines are compared directly
        // because the "T" in the first timestamp does not fit the frame in logMessages().
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QByteArray("[2026-09-15T10:02:43.000] Update 1.0.49 preparato con updater nativo.\r"));
        QVERIFY(lines[1].endsWith("] MORVANE riavviato.\r"));
    }

    void installedProgram_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no arguments") << QStringList{} << 2;
        QTest::newRow("full update") << QStringList{"--installer", "{dir}/installer-0", "--pid", "{endedPid}", "--app",
                                                    "{dir}/host", "--log", "{dir}/log", "--inno-log", "{dir}/s.log"}
                                     << 0;
    }

    void installedProgram()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QStringList expanded;
        for (const QString &argument : arguments)
            expanded << expand(argument);
        QProcess updater;
        // Starts the built program itself, so its main function and real platform layer are
        // covered; MORVANE_UPDATER_PATH must be defined by the build as a string literal.
        updater.start(QStringLiteral(MORVANE_UPDATER_PATH), expanded);
        QVERIFY(updater.waitForFinished(10000));
        // Checked first, because the exit code means nothing after a crash.
        QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
        QCOMPARE(updater.exitCode(), exitCode);
        QCOMPARE(updater.readAll(), QByteArray()); // never reports anywhere but the log
        // The row without arguments names no log path, so a log is expected only for the full
        // update.
        QCOMPARE(QFile::exists(path(QStringLiteral("log"))), exitCode == 0);
        if (exitCode == 0)
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(QStringLiteral("app-started"))), 5000);
    }
};

// Provides a core application without a GUI, whose event loop the QProcess members and the timed
// waits rely on.
QTEST_GUILESS_MAIN(UpdaterRunTest)
#include "updater_run_test.moc"
