/*
 * Drives the update gate and its dialog in a real window, from the manifest check to the installer
 * download and the recorded exit. A case builds an UpdateMachine on a temporary folder, then a
 * GateWindow whose service takes its environment from that machine, and showing the window starts
 * the check. Manifests and installers come from the relay's release folder or from a scripted
 * server that can stall, stay silent or answer with a chosen status. Outcomes are read from the
 * dialog, the checkFinished signal, the snack bars and machine.exitCodes, so the machine is
 * declared before the view and destroyed after it.
 */
#include "pages/shell/windows_update_gate.h"
#include "runner/test_entry.h"
#include "support/fake_clock.h"
#include "support/screenshots.h"
#include "support/scripted_http_server.h"
#include "update/update_test_support.h"
#include "screen/message_host.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkProxy>
#include <QScopeGuard>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A script that succeeds at once. Its hash goes into every manifest built by manifestFor, so a
// download passes verification when the URL serves exactly these bytes.
const QByteArray kSilentInstaller = "#!/bin/sh\nexit 0\n";

// Collects label texts in the order findChildren meets them, which lets dialog() compare an exact
// list. Button captions are not QLabels, so they do not appear here.
QStringList visibleTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        // isVisibleTo asks whether the label would show if root were shown, so labels hidden by
        // the dialog's state are skipped without depending on root being on screen.
        if (label->isVisibleTo(root))
            texts.append(label->text());
    }
    return texts;
}

// A window holding the gate around a child, with the snack bars the dialog reports to.
struct GateWindow
{
    // Publishes the manifest first, then hands its relay URL to the other constructor.
    GateWindow(UpdateMachine &machine, const QByteArray &manifest)
        : GateWindow(machine, publishRelease(QStringLiteral(".json"), manifest))
    {
    }

    GateWindow(UpdateMachine &machine, const QUrl &url)
    {
        auto *layout = new QVBoxLayout(&window);
        child = new QLabel(QStringLiteral("contenuto"));
        auto shared = std::make_shared<WindowsUpdateService>(machine.environment(url.toString()));
        // The weak copy has to be taken before the move below empties `shared`. After that move
        // this struct holds no owning reference, so `service` expires as soon as the gate and any
        // running work let go.
        service = shared;
        gate = new WindowsUpdateGate(child, nullptr, std::move(shared));
        layout->addWidget(gate);
        messages = new MessageHost(&window, &clock);
        window.resize(900, 600);
    }

    // Declared before window, so it is destroyed after window and the children that window
    // deletes.
    FakeClock clock;
    QWidget window;
    QLabel *child;
    // Owned by window once the layout has taken it in. gateGoesWhileDownloading deletes it by
    // hand, and the pointer must not be used after that.
    WindowsUpdateGate *gate;
    std::weak_ptr<WindowsUpdateService> service; // the gate's, seen without keeping it
    MessageHost *messages;
};

// Builds the JSON manifest for one release. The hash is that of kSilentInstaller whatever the URL
// is, so a case that expects the install to succeed must point the URL at those bytes.
QByteArray manifestFor(const QString &version, const QUrl &url, bool mandatory, const QString &notes = {})
{
    QJsonObject manifest{{QStringLiteral("version"), version},
                         {QStringLiteral("url"), url.toString()},
                         {QStringLiteral("sha256"), sha256Hex(kSilentInstaller)},
                         {QStringLiteral("mandatory"), mandatory}};
    // Empty notes leave the key out altogether, which covers manifests that have no notes field.
    if (!notes.isEmpty())
        manifest.insert(QStringLiteral("notes"), notes);
    return QJsonDocument(manifest).toJson();
}

} // namespace

// Qt Test runs the private slots as test cases. A slot whose name ends in _data fills a table, and
// the slot of the same name without that ending runs once per row.
class WindowsUpdateGateTest final : public QObject
{
    Q_OBJECT

private slots:
    void noNewerVersionShowsNothingAndChecksOnce();
    void unansweredCheckLogsInWords_data();
    void unansweredCheckLogsInWords();
    void dialog_data();
    void dialog();
    void failedInstallReportsAndStaysOpen();
    void dismissDuringDownloadCancelsIt();
    void mandatoryStaysWhileDownloading();
    void gateGoesWhileDownloading();
    void acceptedUpdateEndsApplication();
    void unattendedAcceptOnlyForThisMachinesManifest_data();
    void unattendedAcceptOnlyForThisMachinesManifest();
};

// The manifest offers 1.0.48, the version the machine has installed, and marks it mandatory: the
// flag must not bring up a dialog when there is nothing newer.
void WindowsUpdateGateTest::noNewerVersionShowsNothingAndChecksOnce()
{
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    GateWindow view(machine, manifestFor(QStringLiteral("1.0.48"), QUrl(QStringLiteral("https://example.com/x.exe")), true));
    QSignalSpy finished(view.gate, &WindowsUpdateGate::checkFinished);
    // The check is tied to the first show: not scheduled after construction, scheduled as soon as
    // show() returns.
    QVERIFY(!view.gate->checkScheduled());
    view.window.show();
    QVERIFY(view.gate->checkScheduled());
    QVERIFY(finished.wait(10000));
    QCOMPARE(view.gate->dialog(), nullptr);
    QCOMPARE(view.gate->child(), view.child);
    QVERIFY(view.child->isVisible());
    // Two entries make one complete check: the manifest request and the comparison of versions. A
    // second check would raise the count.
    QCOMPARE(logMessages(view.gate->service().checkLogPath()).size(), 2);

    // Showing the gate again (a rebuild, a window restore) does not check again.
    view.window.hide();
    view.window.show();
    // wait() returning false is the wanted result: half a second passes without a second
    // checkFinished.
    QVERIFY(!finished.wait(500));
    QCOMPARE(logMessages(view.gate->service().checkLogPath()).size(), 2);
}

// No release on the channel is the relay's 404: nothing to install, said as such; any other
// status is a check that did not complete. Neither reads as a crash in the log.
void WindowsUpdateGateTest::unansweredCheckLogsInWords_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("logged");
    QTest::newRow("no release") << 404 << "no release is published on the update channel; nothing to install";
    QTest::newRow("server error") << 500 << "update check did not complete: Manifest HTTP 500.";
}

void WindowsUpdateGateTest::unansweredCheckLogsInWords()
{
    QFETCH(int, status);
    QFETCH(QString, logged);
    ScriptedHttpServer server;
    server.answerAll(ScriptedHttpServer::Reply(status));
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    GateWindow view(machine, server.url(QStringLiteral("/updates/channel/windows/stable.json")));
    QSignalSpy finished(view.gate, &WindowsUpdateGate::checkFinished);
    // Has to be registered before the window is shown. Qt Test also fails the case if this exact
    // text does not arrive at info level, so the line checks the wording as well as silencing it.
    QTest::ignoreMessage(QtInfoMsg, qPrintable(logged));
    view.window.show();
    QVERIFY(finished.wait(10000));
    QCOMPARE(view.gate->dialog(), nullptr);
    QVERIFY(view.child->isVisible());
}

void WindowsUpdateGateTest::dialog_data()
{
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<QString>("notes");
    // The line break inside the notes matters: dialog() expects them back as one label text, not
    // as two labels.
    QTest::newRow("mandatory, with notes") << true << "Correzione del calcolo delle scadenze.\nNuovo report manutenzioni.";
    QTest::newRow("optional, no notes") << false << "";
}

void WindowsUpdateGateTest::dialog()
{
    QFETCH(bool, mandatory);
    QFETCH(QString, notes);
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    GateWindow view(machine, manifestFor(QStringLiteral("1.0.49"), QUrl(QStringLiteral("https://example.com/x.exe")),
                                         mandatory, notes));
    QSignalSpy finished(view.gate, &WindowsUpdateGate::checkFinished);
    view.window.show();
    // The check runs asynchronously, so the dialog pointer stays null for a while after show().
    // Testing the pointer first keeps the visibility call off a null dialog.
    QTRY_VERIFY_WITH_TIMEOUT(view.gate->dialog() && view.gate->dialog()->isVisible(), 10000);
    WindowsUpdateDialog *dialog = view.gate->dialog();
    QVERIFY(dialog->isModal());

    // The exact list of label texts while idle: title, message, then the notes if there are some.
    // An extra label, such as the progress text shown during a download, would break the
    // comparison.
    QStringList expected{QStringLiteral("Aggiornamento Morvane 1.0.49"),
                         QStringLiteral("È disponibile una nuova versione di Morvane.")};
    if (!notes.isEmpty())
        expected.append(notes);
    QCOMPARE(visibleTexts(dialog), expected);
    auto *later = dialog->findChild<QPushButton *>(QStringLiteral("updateLater"));
    auto *install = dialog->findChild<QPushButton *>(QStringLiteral("updateInstall"));
    QCOMPARE(later->isVisible(), !mandatory);
    QCOMPARE(later->text(), QStringLiteral("Più tardi"));
    QCOMPARE(install->text(), QStringLiteral("Aggiorna ora"));
    QVERIFY(install->isEnabled());
    QVERIFY(saveScreenshot(dialog, mandatory ? QStringLiteral("windows_update_dialog_mandatory")
                                             : QStringLiteral("windows_update_dialog_optional")));

    // A mandatory update refuses both ways out, the Escape key and close(). The 300 ms wait gives
    // a delayed checkFinished time to show up before the dialog is tested again.
    if (mandatory) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        QVERIFY(!finished.wait(300));
        QVERIFY(dialog->isVisible());
        return;
    }
    QTest::mouseClick(later, Qt::LeftButton);
    QVERIFY(finished.wait(5000));
    // The dialog may go a little after the signal, once the event loop has run, so the null
    // pointer is polled for.
    QTRY_COMPARE(view.gate->dialog(), nullptr);
    QVERIFY(machine.exitCodes.isEmpty());
}

void WindowsUpdateGateTest::failedInstallReportsAndStaysOpen()
{
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    // resolved() swaps the last path segment, giving a name next to a file that was really
    // published. The relay is reached but has no such file, hence the 404 in the message expected
    // below.
    const QUrl absent =
        publishRelease(QStringLiteral("-Setup.exe"), kSilentInstaller).resolved(QUrl(QStringLiteral("absent.exe")));
    GateWindow view(machine, manifestFor(QStringLiteral("1.0.49"), absent, false));
    view.window.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.gate->dialog() && view.gate->dialog()->isVisible(), 10000);
    WindowsUpdateDialog *dialog = view.gate->dialog();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("updateInstall")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view.messages->visibleTexts(),
                              QStringList{QStringLiteral(
                                  "Aggiornamento non riuscito: Exception: Download aggiornamento fallito (404).")},
                              10000);
    QVERIFY(dialog->isVisible());
    // After the failure the dialog is back in its idle state: both buttons are usable again and
    // the progress bar is hidden, so the user can retry or put the update off.
    QVERIFY(!dialog->isBusy());
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("updateInstall"))->isEnabled());
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("updateLater"))->isVisible());
    QVERIFY(!dialog->findChild<QProgressBar *>()->isVisible());
    QVERIFY(machine.exitCodes.isEmpty());
}

void WindowsUpdateGateTest::dismissDuringDownloadCancelsIt()
{
    ScriptedHttpServer server;
    // Announces 1000 bytes and sends 7, so the download can neither finish nor fail by itself
    // within the case and the dialog stays busy.
    server.answerAll(ScriptedHttpServer::Reply::stalled("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial"));
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    GateWindow view(machine, manifestFor(QStringLiteral("1.0.49"), server.url(QStringLiteral("/x.exe")), false));
    QSignalSpy finished(view.gate, &WindowsUpdateGate::checkFinished);
    view.window.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.gate->dialog() && view.gate->dialog()->isVisible(), 10000);
    WindowsUpdateDialog *dialog = view.gate->dialog();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("updateInstall")), Qt::LeftButton);
    // The manifest comes from the relay, so the first connection to this server is the installer
    // download. Waiting for it makes sure the busy state is tested while a transfer is really
    // open.
    QTRY_COMPARE_WITH_TIMEOUT(server.connections(), 1, 10000);
    QVERIFY(dialog->isBusy());
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("updateInstall"))->isEnabled());
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("updateLater"))->isVisible());
    QVERIFY(dialog->findChild<QProgressBar *>()->isVisible());
    QVERIFY(visibleTexts(dialog).contains(QStringLiteral("Download e verifica aggiornamento…")));
    QVERIFY(saveScreenshot(dialog, QStringLiteral("windows_update_dialog_busy")));

    // Later is hidden while busy, yet Escape still dismisses an optional update, and doing so
    // cancels the download.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(finished.wait(5000));
    // The cancelled download removes its partial file and reports nothing.
    QTRY_COMPARE(QDir(machine.tempPath).entryList({QStringLiteral("*Setup*")}, QDir::Files), QStringList());
    // Leaves time for a late error message before checking that there is none.
    QTest::qWait(200);
    QCOMPARE(view.messages->visibleTexts(), QStringList());
    QVERIFY(machine.exitCodes.isEmpty());
}

// The gate, and the dialog with it, going while the download waits: the service lives until its
// download has ended, and the late answer reaches neither.
void WindowsUpdateGateTest::gateGoesWhileDownloading()
{
    ScriptedHttpServer server;
    // The connection is accepted and then held without a byte until answerSilent() is called, so
    // the test decides when the download ends.
    server.answerAll(ScriptedHttpServer::Reply::silence());
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    GateWindow view(machine, manifestFor(QStringLiteral("1.0.49"), server.url(QStringLiteral("/x.exe")), false));
    view.window.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.gate->dialog() && view.gate->dialog()->isVisible(), 10000);
    QTest::mouseClick(view.gate->dialog()->findChild<QPushButton *>(QStringLiteral("updateInstall")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(server.openSilentConnections(), 1, 10000);

    delete view.gate;
    // The gate's reference is gone, so whatever keeps the service alive here belongs to the
    // download still in flight.
    QVERIFY(!view.service.expired());
    QVERIFY(server.answerSilent(ScriptedHttpServer::Reply(404)));
    QTRY_VERIFY_WITH_TIMEOUT(view.service.expired(), 10000);
    // The same 404 gives a snack bar in failedInstallReportsAndStaysOpen. Here the widgets that
    // would report it no longer exist, so nothing may appear.
    QCOMPARE(view.messages->visibleTexts(), QStringList());
    QVERIFY(machine.exitCodes.isEmpty());
}

// Counterpart of dismissDuringDownloadCancelsIt with the mandatory flag set: the same stalled
// transfer, but Escape and close() change nothing.
void WindowsUpdateGateTest::mandatoryStaysWhileDownloading()
{
    ScriptedHttpServer server;
    server.answerAll(ScriptedHttpServer::Reply::stalled("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial"));
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    GateWindow view(machine, manifestFor(QStringLiteral("1.0.49"), server.url(QStringLiteral("/x.exe")), true));
    view.window.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.gate->dialog() && view.gate->dialog()->isVisible(), 10000);
    WindowsUpdateDialog *dialog = view.gate->dialog();
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("updateInstall")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(server.connections(), 1, 10000);
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    QTest::qWait(200);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isBusy());
    // Still one connection, so the refused attempts to close did not start the download again.
    QCOMPARE(server.connections(), 1);
}

void WindowsUpdateGateTest::acceptedUpdateEndsApplication()
{
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    const QUrl installer = publishRelease(QStringLiteral("-Setup.exe"), kSilentInstaller);
    GateWindow view(machine, manifestFor(QStringLiteral("1.0.49"), installer, false));
    view.window.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.gate->dialog() && view.gate->dialog()->isVisible(), 10000);
    QTest::mouseClick(view.gate->dialog()->findChild<QPushButton *>(QStringLiteral("updateInstall")), Qt::LeftButton);
    // The list must be exactly one 0: a second exit request would make it longer and fail the
    // comparison.
    QTRY_COMPARE_WITH_TIMEOUT(machine.exitCodes, QList<int>{0}, 10000);
    // The updater is a process of its own, so its arguments file can appear after the exit has
    // been recorded.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(machine.argumentsFile), 10000);
    QCOMPARE(view.messages->visibleTexts(), QStringList());
}

void WindowsUpdateGateTest::unattendedAcceptOnlyForThisMachinesManifest_data()
{
    QTest::addColumn<bool>("distantManifest");
    QTest::newRow("manifest on this machine") << false;
    QTest::newRow("manifest on another host") << true;
}

void WindowsUpdateGateTest::unattendedAcceptOnlyForThisMachinesManifest()
{
    QFETCH(bool, distantManifest);
    qputenv("MORVANE_UPDATE_AUTO_ACCEPT", "1");
    // Runs on every way out, including the early return of a failed QVERIFY, so neither the
    // variable nor the proxy leaks into later cases. It is declared before the view, so it runs
    // after the view is gone.
    const auto restore = qScopeGuard([] {
        qunsetenv("MORVANE_UPDATE_AUTO_ACCEPT");
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    });
    QTemporaryDir root;
    UpdateMachine machine(root.path());
    const QUrl installer = publishRelease(QStringLiteral("-Setup.exe"), kSilentInstaller);
    const QByteArray manifest = manifestFor(QStringLiteral("1.0.49"), installer, false);
    // Stands for a distant update server: as the HTTP proxy, it answers every request itself.
    ScriptedHttpServer proxy;
    proxy.answerAll({200, manifest});
    // Must be in place before the window is shown, because that is when the manifest request goes
    // out. The .invalid domain is reserved and never resolves, so only the proxy can answer for
    // it.
    if (distantManifest)
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    GateWindow view(machine, distantManifest ? QUrl(QStringLiteral("http://updates.morvane.invalid/release.json"))
                                             : publishRelease(QStringLiteral(".json"), manifest));
    view.window.show();
    QTRY_VERIFY_WITH_TIMEOUT(view.gate->dialog() && view.gate->dialog()->isVisible(), 20000);
    if (!distantManifest) {
        // Nobody clicks in this case: the exit code comes from the environment variable alone.
        QTRY_COMPARE_WITH_TIMEOUT(machine.exitCodes, QList<int>{0}, 20000);
        return;
    }
    QCOMPARE(proxy.received().size(), 1);
    QCOMPARE(proxy.received().first().method, QByteArray("GET"));
    // A request sent through an HTTP proxy carries the whole URL in its request line, so path()
    // holds host and scheme too.
    QCOMPARE(proxy.received().first().path(), QByteArray("http://updates.morvane.invalid/release.json"));
    // The accepting step would have been queued with the dialog: give it every chance to run.
    QTest::qWait(500);
    QVERIFY(!view.gate->dialog()->isBusy());
    QCOMPARE(machine.exitCodes, QList<int>());
    QVERIFY(view.gate->dialog()->isVisible());
}

// The Q_OBJECT class is declared in this .cpp, so the moc output has to be included below, after
// the class definition.
MORVANE_TEST_MAIN(WindowsUpdateGateTest)
#include "windows_update_gate_test.moc"
