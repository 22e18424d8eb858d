// Time from process start to the first screen on display, offscreen: the
// application's sign-in page against a bare Qt Widgets window. The driver
// starts each as a child process of itself several times and prints the
// medians and their ratio.
//
//   startup_bench [runs]          driver (default 7 runs each)
//   startup_bench --app           child: the application up to its sign-in page
//   startup_bench --minimal       child: one plain window
#include "main/app_entry.h"
#include "pages/signin/login_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr const char *kShownLine = "shown";

// Reports the first paint of `widget` that has a page of type T on screen.
template <typename T> class ShownWatcher final : public QObject
{
public:
    explicit ShownWatcher(QWidget *root)
        : m_root(root)
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            T *page = qobject_cast<T *>(watched);
            if (!page && qobject_cast<T *>(m_root))
                page = qobject_cast<T *>(m_root);
            if (page && page->isVisible()) {
                m_done = true;
                std::fputs(kShownLine, stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            }
        }
        return false;
    }

private:
    QWidget *m_root;
    bool m_done = false;
};

int runApp(int argc, char **argv)
{
    QApplication application(argc, argv);
    MorvaneAppContext context;
    context.dataPath = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    QWidget *view = morvane_app_main(&context);
    if (!view)
        return 1;
    ShownWatcher<LoginPage> watcher(view);
    application.installEventFilter(&watcher);
    view->resize(1280, 720);
    view->show();
    QTimer::singleShot(20000, &application, [] { QCoreApplication::exit(2); });
    const int code = application.exec();
    application.removeEventFilter(&watcher);
    delete view;
    return code;
}

int runMinimal(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    ShownWatcher<QWidget> watcher(&window);
    window.installEventFilter(&watcher);
    window.resize(1280, 720);
    window.show();
    QTimer::singleShot(20000, &application, [] { QCoreApplication::exit(2); });
    return application.exec();
}

// Milliseconds from starting the child to its "shown" line, or -1.
double timeChild(const QString &program, const QString &mode, const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(program, {mode});
    double shownAt = -1;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        child.waitForReadyRead(100);
        while (child.canReadLine()) {
            if (child.readLine().trimmed() == kShownLine && shownAt < 0)
                shownAt = double(timer.nsecsElapsed()) / 1e6;
        }
        if (timer.elapsed() > 30000) {
            child.kill();
            break;
        }
        if (child.state() == QProcess::NotRunning && !child.canReadLine())
            break;
    }
    child.waitForFinished(5000);
    return shownAt;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "--app")
        return runApp(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "--minimal")
        return runMinimal(argc, argv);

    QCoreApplication driver(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir home; // fresh preferences: the built-in configuration, no stored choices
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    const QString self = QCoreApplication::applicationFilePath();

    std::vector<double> app;
    std::vector<double> minimal;
    for (int run = 0; run < runs; ++run) {
        const double m = timeChild(self, QStringLiteral("--minimal"), environment);
        const double a = timeChild(self, QStringLiteral("--app"), environment);
        if (m < 0 || a < 0) {
            std::fprintf(stderr, "startup_bench: a child did not report its first screen\n");
            return 1;
        }
        minimal.push_back(m);
        app.push_back(a);
    }
    const double appMedian = median(app);
    const double minimalMedian = median(minimal);
    std::printf("runs: %d\nminimal window: %.1f ms (median)\nsign-in page: %.1f ms (median)\nratio: %.2f\n", runs,
                minimalMedian, appMedian, appMedian / minimalMedian);
    return 0;
}
