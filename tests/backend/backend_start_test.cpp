/*
 * Runs the start, stop and confirm-link scripts as child processes on data folders beside the test
 * binary's own folder, and judges them by exit code, output, files left behind and live process
 * ids. One test follows a single folder through three starts to see what is kept; the others check
 * which processes a stop ends. initTestCase sets MORVANE_BACKEND_ENV to the file a start writes,
 * and BackendTestClient reads that file once, when constructed, so a client has to be built after
 * the start it is meant to talk to.
 */
#include "backend_test_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QUrl>
#include <QTest>

#include <unistd.h>

// The start and stop scripts on a data folder of their own, without the test flag.
class BackendStartTest : public QObject
{
    Q_OBJECT

private:
    QString m_dataDir;

    // Blocks on the script and answers its exit code; a script that dies from a signal gives -1,
    // so it can never pass a comparison with 0. Callers that expect a refusal only test for a
    // value other than 0.
    int script(const QString &name, const QStringList &arguments, QByteArray *output = nullptr, QByteArray *errors = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Added to a copy of the environment, so the script and its children see it while the test
        // process does not.
        env.insert(QStringLiteral("MORVANE_BACKEND_BIN"), QCoreApplication::applicationDirPath() + QStringLiteral("/morvane-backend"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(MORVANE_SOURCE_DIR "/scripts/") + name, arguments);
        // With its standard input closed, a script that tries to read gets end of file at once
        // instead of waiting for the time limit.
        process.closeWriteChannel();
        process.waitForFinished(60000);
        if (output)
            *output = process.readAllStandardOutput();
        if (errors)
            *errors = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // Empty when the file cannot be opened, which is how the restart test sees that a stop took
    // the file away.
    QByteArray envFile() const
    {
        QFile file(m_dataDir + QStringLiteral("/backend.env"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The process ids a start leaves behind: morvane-backend's and the PostgreSQL server's
    // (the first line of postmaster.pid, found through the data folder's link).
    static QList<qint64> serverPids(const QString &dataDir)
    {
        QList<qint64> pids;
        // A missing file or a first line that is not a number becomes 0, and running() answers
        // false for 0, so a missing server shows up as a failed check.
        const auto firstLine = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
        };
        // The order is fixed: index 0 is morvane-backend, index 1 PostgreSQL, and
        // stop_unreachableClusterFailsLoudly reads index 1.
        pids.append(firstLine(dataDir + QStringLiteral("/backend.pid")));
        pids.append(firstLine(QFileInfo(dataDir + QStringLiteral("/pg")).canonicalFilePath() + QStringLiteral("/cluster/postmaster.pid")));
        return pids;
    }

    // Alive and not a zombie waiting to be reaped.
    static bool running(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        // The command name stands in parentheses and may itself hold spaces or a ')', so the last
        // ')' is the only sure anchor. In "1234 (postgres) S 1" it is at index 14, and the state
        // letter S is two further, at 16.
        const qsizetype close = line.lastIndexOf(')');
        return close > 0 && line.mid(close + 2, 1) != "Z";
    }

    // Removes a data folder and, for a root-only one, the cluster it keeps under /var/lib.
    static void removeDataDir(const QString &dataDir)
    {
        // The link's target has to go first: removeRecursively deletes a link without following
        // it, and once the link is gone nothing here knows where the cluster was.
        const QFileInfo pg(dataDir + QStringLiteral("/pg"));
        if (pg.isSymLink())
            QDir(pg.symLinkTarget()).removeRecursively();
        QDir(dataDir).removeRecursively();
    }

private slots:
    void initTestCase()
    {
        m_dataDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../backend-start-test");
        // An aborted earlier run may have left servers on this folder, and they must end before
        // their files are deleted. The status is ignored, as there is usually nothing to stop.
        script(QStringLiteral("backend-stop"), {m_dataDir});
        QDir(m_dataDir).removeRecursively();
        qputenv("MORVANE_BACKEND_ENV", QFile::encodeName(m_dataDir + QStringLiteral("/backend.env")));
    }

    void cleanupTestCase()
    {
        script(QStringLiteral("backend-stop"), {m_dataDir});
        QDir(m_dataDir).removeRecursively();
    }

    // Starts the same folder three times: fresh, again after a stop, and with its former port
    // occupied. The steps build on each other, so their order matters.
    void secondStart_keepsUsersAndKeys()
    {
        QByteArray printed;
        QCOMPARE(script(QStringLiteral("backend-start"), {m_dataDir}, &printed), 0);
        const QByteArray env = envFile();
        // What the start prints is exactly the content of the file it writes.
        QCOMPARE(printed, env);
        QVERIFY(env.contains("MORVANE_BACKEND_URL=http://127.0.0.1:"));
        QVERIFY(env.contains("MORVANE_RELAY_URL=http://127.0.0.1:"));
        // Without the test flag: no service key, no database access, no administration.
        QVERIFY(!env.contains("MORVANE_BACKEND_SERVICE_KEY"));
        QVERIFY(!env.contains("MORVANE_BACKEND_PG_CONNINFO"));
        // In Qt's permission flags 0x0077 covers group and others. A file of mode 0640 would leave
        // 0x0040 here and fail; 0600 leaves nothing.
        QCOMPARE(QFile::permissions(m_dataDir + QStringLiteral("/secrets.json")) & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(m_dataDir + QStringLiteral("/backend.env")) & 0x0077, QFileDevice::Permissions());

        const QString email = QStringLiteral("keeper@example.test");
        {
            BackendTestClient client;
            QVERIFY(client.isReady());
            QCOMPARE(client.sendJson("POST", QStringLiteral("/admin/v1/sql"), {{"sql", "select 1"}}, client.anonKey()).status, 404);
            QCOMPARE(client.sendJson("POST", QStringLiteral("/functions/v1/morvane-test-echo"), {}, client.anonKey()).status, 404);
            const HttpReply signup = client.sendJson("POST", QStringLiteral("/auth/v1/signup"), {{"email", email}, {"password", "Password-1"}});
            QCOMPARE(signup.status, 200);
            QCOMPARE(client.send("GET", QStringLiteral("/auth/v1/health")).status, 200);

            // Without --auto-confirm the address is proved through the mailed link first.
            QVERIFY(!signup.object().contains(QStringLiteral("access_token")));
            QCOMPARE(signup.object().value(QStringLiteral("email")).toString(), email);
            const HttpReply early = client.sendJson("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                                                    {{"email", email}, {"password", "Password-1"}});
            QCOMPARE(early.status, 400);
            QCOMPARE(early.object().value(QStringLiteral("error_code")).toString(), QStringLiteral("email_not_confirmed"));
            QByteArray link;
            QCOMPARE(script(QStringLiteral("backend-confirm-link"), {m_dataDir, email}, &link), 0);
            link = link.trimmed();
            const QByteArray base = client.url().toUtf8();
            QVERIFY2(link.startsWith(base + "/auth/v1/verify?"), link.constData());
            // send() puts the base address in front of its path, so the link is cut down to what
            // follows it.
            const QString target = QString::fromUtf8(link.mid(base.size()));
            // The altered token goes first because the real one works only once; the 200 after it
            // also shows that a wrong guess does not use the link up. replace() changes its string
            // in place, hence the copy.
            QCOMPARE(client.send("GET", QString(target).replace(QStringLiteral("token="), QStringLiteral("token=x"))).status, 403);
            QCOMPARE(client.send("GET", target).status, 200);
            QCOMPARE(client.send("GET", target).status, 403); // used once
            QVERIFY(script(QStringLiteral("backend-confirm-link"), {m_dataDir, QStringLiteral("nobody@example.test")}) != 0);
        }
        QVERIFY(script(QStringLiteral("backend-start"), {m_dataDir}) != 0);   // already running

        QCOMPARE(script(QStringLiteral("backend-stop"), {m_dataDir}), 0);
        QVERIFY(envFile().isEmpty());
        QCOMPARE(script(QStringLiteral("backend-start"), {m_dataDir}), 0);
        const QByteArray restarted = envFile();
        // Gives the whole NAME=value entry. The '=' is part of the match, so a name that merely
        // begins another name does not match it.
        const auto line = [](const QByteArray &text, const QByteArray &name) {
            for (const QByteArray &entry : text.split('\n'))
                if (entry.startsWith(name + '='))
                    return entry;
            return QByteArray();
        };
        // Two absent entries would compare equal, so the first is checked to exist.
        QVERIFY(!line(env, "MORVANE_BACKEND_ANON_KEY").isEmpty());
        QCOMPARE(line(restarted, "MORVANE_BACKEND_ANON_KEY"), line(env, "MORVANE_BACKEND_ANON_KEY"));
        // The same addresses: the application keys its device credential by the backend's address.
        QCOMPARE(line(restarted, "MORVANE_BACKEND_URL"), line(env, "MORVANE_BACKEND_URL"));
        QCOMPARE(line(restarted, "MORVANE_RELAY_URL"), line(env, "MORVANE_RELAY_URL"));
        {
            BackendTestClient client;
            // A backend without --test offers no admin SQL, so the membership query inside signIn
            // yields no rows and no device is registered. The returned email shows that the
            // account and its confirmation outlived the restart.
            QCOMPARE(client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(), email);
        }
        QCOMPARE(script(QStringLiteral("backend-stop"), {m_dataDir}), 0);

        // A port taken meanwhile by another program gives way to a free one.
        const QUrl previous(QString::fromUtf8(line(env, "MORVANE_BACKEND_URL").mid(sizeof("MORVANE_BACKEND_URL"))));
        // Has to listen after the stop has freed the port and stay in scope during the next start.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, quint16(previous.port())));
        QCOMPARE(script(QStringLiteral("backend-start"), {m_dataDir}), 0);
        const QUrl moved(QString::fromUtf8(line(envFile(), "MORVANE_BACKEND_URL").mid(sizeof("MORVANE_BACKEND_URL"))));
        // port() is -1 for an address without one, which would pass the inequality below by
        // itself.
        QVERIFY(moved.port() > 0);
        QVERIFY(moved.port() != previous.port());
        QCOMPARE(script(QStringLiteral("backend-stop"), {m_dataDir}), 0);
    }

    // A stop ends both servers, whether the cluster sits in the data folder or, for a folder
    // the postgres user cannot enter (root's home), under /var/lib behind a link.
    void stop_endsBothServers_data()
    {
        QTest::addColumn<bool>("rootOnly");
        QTest::newRow("ordinary folder") << false;
        QTest::newRow("root-only folder") << true;
    }

    void stop_endsBothServers()
    {
        QFETCH(bool, rootOnly);
        if (rootOnly && ::geteuid() != 0)
            QSKIP("only root starts the cluster outside the data folder");
        const QString base = QCoreApplication::applicationDirPath() + QStringLiteral("/../backend-stop-test");
        // The extra "home" level is the one whose permissions are narrowed, so the data folder
        // lies behind a directory that other users cannot pass.
        const QString dataDir = base + QStringLiteral("/home/data");
        script(QStringLiteral("backend-stop"), {dataDir});
        removeDataDir(dataDir);
        QVERIFY(QDir().mkpath(dataDir));
        // 0x7755 is mode 0755 in Qt's flags, with the owner's bits given both as owner and as
        // current user.
        QVERIFY(QFile::setPermissions(base + QStringLiteral("/home"), rootOnly ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                                                : QFileDevice::Permissions(0x7755)));

        QCOMPARE(script(QStringLiteral("backend-start"), {dataDir, QStringLiteral("--test")}), 0);
        QCOMPARE(QFileInfo(dataDir + QStringLiteral("/pg")).isSymLink(), rootOnly);
        const QList<qint64> pids = serverPids(dataDir);
        // Without this check, a pid of 0 would make the "no longer running" check after the stop
        // pass for nothing.
        for (qint64 pid : pids)
            QVERIFY2(running(pid), qPrintable(QString::number(pid)));

        QCOMPARE(script(QStringLiteral("backend-stop"), {dataDir}), 0);
        // There is no waiting here: the stop may return only when both processes are gone.
        for (qint64 pid : pids)
            QVERIFY2(!running(pid), qPrintable(QStringLiteral("still running: %1").arg(pid)));
        QCOMPARE(script(QStringLiteral("backend-stop"), {dataDir}), 0);   // stopping a stopped backend
        removeDataDir(dataDir);
    }

    // A cluster the stop cannot reach is reported and leaves a non-zero status, not silence.
    void stop_unreachableClusterFailsLoudly()
    {
        const QString dataDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../backend-stop-test/unreachable");
        script(QStringLiteral("backend-stop"), {dataDir});
        removeDataDir(dataDir);
        QCOMPARE(script(QStringLiteral("backend-start"), {dataDir, QStringLiteral("--test")}), 0);
        const QString cluster = QFileInfo(dataDir + QStringLiteral("/pg")).canonicalFilePath() + QStringLiteral("/cluster");
        // Read before the permissions are taken away, as postmaster.pid lies inside the cluster
        // folder.
        const qint64 postgres = serverPids(dataDir).value(1);
        QVERIFY(QFile::setPermissions(cluster, QFileDevice::Permissions()));

        QByteArray errors;
        const int failed = script(QStringLiteral("backend-stop"), {dataDir}, nullptr, &errors);
        // Restored before the first check, because a failing QVERIFY leaves the function and would
        // leave behind a cluster that a later stop cannot reach.
        QVERIFY(QFile::setPermissions(cluster, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(failed != 0);
        QVERIFY2(errors.contains("cannot reach the PostgreSQL cluster"), errors.constData());
        // The failed stop must leave the server alive, so that the second stop, with access
        // restored, has something to end.
        QVERIFY(running(postgres));

        QCOMPARE(script(QStringLiteral("backend-stop"), {dataDir}), 0);
        QVERIFY(!running(postgres));
        removeDataDir(dataDir);
    }
};

QTEST_GUILESS_MAIN(BackendStartTest)
#include "backend_start_test.moc"
