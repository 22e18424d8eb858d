/*
 * Tests the host at three levels: a MainWindow opened in this process on a small application
 * library, the placement arithmetic on plain numbers, and the built program run as a child
 * process. The application's view is found by its object name and reports through properties what
 * it received and how often it painted. The placement rows give exact results, which the window
 * test relies on when it computes its expected size with the same function.
 */
#include "common/window_placement.h"
#include "main_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using morvane::runtime::RuntimeProject;

namespace {

// An empty entry point name is the case that opens normally; openFails() passes others. The empty
// second argument must survive the trip to the application, where the whole list is compared.
RuntimeProject testProject(const QString &entryPoint = {})
{
    RuntimeProject project = RuntimeProject::fromDataFolder(QStringLiteral(HOST_TEST_DATA_DIR));
    project.entryPointName = entryPoint;
    project.arguments = {QStringLiteral("--x"), QString()};
    return project;
}

} // namespace

class HostWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void opensHiddenAndShowsAfterTheFirstFrame()
    {
        MainWindow window(testProject());
        QVERIFY2(window.OpenWindow(QStringLiteral("Morvane"), QPoint(10, 10), QSize(1280, 720)),
                 qPrintable(window.errorText()));
        // Checked before the event loop runs; the wait further down is what lets the first frame
        // happen.
        QVERIFY(!window.isVisible());
        auto *view = window.findChild<QWidget *>(QStringLiteral("TestApp"));
        QVERIFY(view);
        // What the screen shows when the window is revealed: the application's drawing, drawn
        // once (the window's first exposure is its first frame), never an empty window.
        int paintsWhenRevealed = -1;
        // The count starts at -1, meaning not yet revealed. A reveal before any paint would give
        // 0, which ends the wait and then fails the comparison with 1.
        QImage shownWhenRevealed;
        // Samples at the moment of the signal, because paint count and screen content read later
        // could not show what was visible first. It must be connected before events are processed.
        connect(&window, &MainWindow::revealed, &window, [&] {
            paintsWhenRevealed = view->property("paints").toInt();
            shownWhenRevealed = window.screen()->grabWindow(window.winId()).toImage();
        });
        QTRY_VERIFY(paintsWhenRevealed >= 0);
        QVERIFY(window.isVisible());
        QCOMPARE(paintsWhenRevealed, 1);
        // The grab is in device pixels, while the window's size is in logical ones.
        QCOMPARE(shownWhenRevealed.size(), window.size() * window.devicePixelRatio());
        // Opposite corners are sampled, so a drawing that covers just part of the window fails.
        for (const QPoint corner : {QPoint(0, 0), QPoint(shownWhenRevealed.width() - 1, shownWhenRevealed.height() - 1)})
            QCOMPARE(shownWhenRevealed.pixelColor(corner), QColor(Qt::darkBlue));
        // Nothing left over from showing draws it a second time.
        QCoreApplication::processEvents();
        // Several rounds, since handling one event can post another, such as a repaint.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(view->property("paints").toInt(), 1);
        QCOMPARE(window.windowTitle(), QStringLiteral("Morvane"));
        // Within the screen (the offscreen one is smaller than the window asked for).
        const QRect work = window.screen()->availableGeometry();
        // kMainWindowPlacement is 10, 10, 1280 x 720, as the 100 % row of the scaling test shows.
        const auto fitted = morvane::host::fitPlacement(morvane::host::kMainWindowPlacement,
                                                        {work.x(), work.y(), work.width(), work.height()});
        // Guards the premise: on a screen 1280 or wider the width would not need shrinking, and
        // the size check would prove less.
        QVERIFY(work.width() < 1280);
        QCOMPARE(window.size(), QSize(fitted.width, fitted.height));
        QVERIFY(work.contains(window.geometry().topLeft()));

        QCOMPARE(view->geometry(), window.rect());
        QCOMPARE(view->property("arguments").toStringList(), (QStringList{QStringLiteral("--x"), QString()}));

        // Every plug-in was published before the application started, in the fixed order.
        const QStringList order{"app_links", "file_selector", "firebase_core", "web_view", "secure_storage",
                                "passkeys", "permission_handler", "printing", "url_launcher"};
        QCOMPARE(window.engine()->registeredPlugins(), order);
        // Both lists are sorted, so this compares which plug-ins the application saw; the order is
        // settled by the comparison above.
        QStringList seen = view->property("plugins").toStringList();
        seen.sort();
        QStringList expected = order;
        expected.sort();
        QCOMPARE(seen, expected);

        window.resize(900, 600);
        QTRY_COMPARE(view->geometry(), window.rect());

        // Turns null when the view is destroyed, whereas the plain pointer would dangle. No events
        // run between close() and the check, so the view has to be destroyed within close()
        // itself.
        const QPointer<QWidget> guard(view);
        window.close();
        QVERIFY(!guard); // closing releases the runtime and the application's view
        QVERIFY(!window.engine());
    }

    void openFails_data()
    {
        QTest::addColumn<QString>("dataPath");
        QTest::addColumn<QString>("entryPoint");
        // Each row stops at a different stage: nothing to load, a library without the named entry
        // point, and an entry point that yields no view.
        QTest::newRow("no application library") << QStringLiteral("missing") << QString();
        QTest::newRow("no entry point") << QString() << QStringLiteral("not_there");
        QTest::newRow("no view") << QString() << QStringLiteral("test_app_no_view");
    }

    void openFails()
    {
        QFETCH(QString, dataPath);
        QFETCH(QString, entryPoint);
        QTemporaryDir empty;
        RuntimeProject project = testProject(entryPoint);
        // An empty path keeps the real test data, so the library is there and the failure comes
        // from the entry point. Otherwise the path names a folder that does not exist inside an
        // empty one.
        if (!dataPath.isEmpty())
            project.dataPath = empty.filePath(dataPath);
        MainWindow window(project);
        QVERIFY(!window.OpenWindow(QStringLiteral("Morvane"), QPoint(10, 10), QSize(1280, 720)));
        QVERIFY(!window.engine());
        // Gives a late reveal the chance to happen, so the check that follows means the window
        // stays hidden.
        QTest::qWait(50);
        QVERIFY(!window.isVisible());
    }

    void placementScalesByDpi_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QRect>("expected");
        // The factor is dpi / 96 and applies to position and size alike: 144 gives 1.5, so 10
        // becomes 15 and 1280 becomes 1920.
        QTest::newRow("100 %") << 96.0 << QRect(10, 10, 1280, 720);
        QTest::newRow("150 %") << 144.0 << QRect(15, 15, 1920, 1080);
        // 120 / 96 is 1.25, and 10 x 1.25 = 12.5 becomes 12. Rounding to nearest would give 13
        // here and 18 in the next row.
        QTest::newRow("125 %: 12.5 truncated") << 120.0 << QRect(12, 12, 1600, 900);
        QTest::newRow("175 %: 17.5 truncated") << 168.0 << QRect(17, 17, 2240, 1260);
    }

    void placementScalesByDpi()
    {
        QFETCH(double, dpi);
        QFETCH(QRect, expected);
        const auto p = morvane::host::scalePlacement(morvane::host::kMainWindowPlacement, dpi);
        QCOMPARE(QRect(p.x, p.y, p.width, p.height), expected);
    }

    void placementFitsTheWorkArea_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("workArea");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("fits: unchanged") << QRect(10, 10, 1280, 720) << QRect(0, 0, 1920, 1040) << QRect(10, 10, 1280, 720);
        // Too wide and too high, so both sides shrink to the work area and the corner moves to its
        // origin.
        QTest::newRow("800x600 screen: the work area whole") << QRect(10, 10, 1280, 720) << QRect(0, 0, 800, 560)
                                                             << QRect(0, 0, 800, 560);
        // The axes are handled separately. The width is cut to 1024 and x drops to 0, but 10 + 720
        // = 730 still fits into 740, so y and height stay.
        QTest::newRow("narrow only: moved left, height kept") << QRect(10, 10, 1280, 720) << QRect(0, 0, 1024, 740)
                                                              << QRect(0, 10, 1024, 720);
        // x = 10 lies under the task bar, so it moves to 48; 48 + 1280 = 1328 is well inside the
        // right edge at 1920.
        QTest::newRow("task bar on the left") << QRect(10, 10, 1280, 720) << QRect(48, 0, 1872, 1080)
                                              << QRect(48, 10, 1280, 720);
        QTest::newRow("second screen to the right") << QRect(10, 10, 1280, 720) << QRect(1920, 0, 1280, 1024)
                                                    << QRect(1920, 10, 1280, 720);
        // Fitting into an empty area would shrink the window to nothing, so this case must leave
        // the placement alone.
        QTest::newRow("no work area known: unchanged") << QRect(10, 10, 1280, 720) << QRect(0, 0, 0, 0)
                                                       << QRect(10, 10, 1280, 720);
    }

    void placementFitsTheWorkArea()
    {
        QFETCH(QRect, wanted);
        QFETCH(QRect, workArea);
        QFETCH(QRect, expected);
        const auto p = morvane::host::fitPlacement({wanted.x(), wanted.y(), wanted.width(), wanted.height()},
                                                   {workArea.x(), workArea.y(), workArea.width(), workArea.height()});
        QCOMPARE(QRect(p.x, p.y, p.width, p.height), expected);
    }

    // The program itself, laid out as installed: the host beside a data folder.
    void program_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("closing the window ends with 0") << true << "HOST_TEST_APP_CLOSE_WHEN_SHOWN" << 0;
        QTest::newRow("no view ends with 1") << true << "HOST_TEST_APP_NO_VIEW" << 1;
        // The same environment as the first row, so the different exit code comes from the absent
        // data folder alone.
        QTest::newRow("no data folder ends with 1") << false << "HOST_TEST_APP_CLOSE_WHEN_SHOWN" << 1;
    }

    void program()
    {
        QFETCH(bool, withData);
        QFETCH(QString, environment);
        QFETCH(int, exitCode);
        QTemporaryDir install;
        const QString host = install.filePath(QStringLiteral("Morvane"));
        // A copy in a fresh folder, so a data folder lies beside the program just when the row
        // asks for one. QFile::copy also copies the permissions, which keeps it executable.
        QVERIFY(QFile::copy(QStringLiteral(MORVANE_HOST_PATH), host));
        if (withData) {
            QVERIFY(QDir(install.path()).mkdir(QStringLiteral("data")));
            QVERIFY(QFile::copy(QStringLiteral(HOST_TEST_DATA_DIR "/app.so"), install.filePath(QStringLiteral("data/app.so"))));
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(environment, QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The environment starts as a copy of the caller's, so this overrides a value that may be
        // set there.
        env.insert(QStringLiteral("MORVANE_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("0"));
        process.setProcessEnvironment(env);
        // An empty and a non-ASCII argument; the output must show both, separately, as "[]
        // [héllo]".
        process.start(host, {QString(), QString::fromUtf8("héllo")});
        QVERIFY(process.waitForFinished(30000));
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        if (exitCode == 0)
            QVERIFY(process.readAllStandardOutput().contains(QString::fromUtf8("arguments: [] [héllo]").toUtf8()));
    }
};

QTEST_MAIN(HostWindowTest)
#include "host_window_test.moc"
