// The host on Linux: opens the main window, starts the runtime on data/app.so,
// registers the plug-ins and shows the window on the first rendered frame.
#include "plugin_registrant.h"
#include "runtime_engine.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setOrganizationName(QStringLiteral("Morvane"));

    morvane::runtime::RuntimeProject project;
    project.dataPath = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    project.arguments = QCoreApplication::arguments().mid(1);

    QString error;
    auto engine = morvane::runtime::RuntimeEngine::create(project, &error);
    if (!engine) {
        std::fprintf(stderr, "Morvane: %s\n", qPrintable(error));
        return 1;
    }
    morvane::plugins::registerPlugins(*engine);

    // Smoke checks: leave after the first screen has been painted.
    const bool exitAfterFirstFrame = qEnvironmentVariableIntValue("MORVANE_EXIT_AFTER_FIRST_FRAME") == 1;

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Morvane"));
    engine->setNextFrameCallback([&window, exitAfterFirstFrame] {
        if (exitAfterFirstFrame) {
            std::fprintf(stdout, "Morvane: first frame shown\n");
            QCoreApplication::exit(0);
        }
        Q_UNUSED(window);
    });
    QWidget *view = engine->view();
    if (!view) {
        std::fprintf(stderr, "Morvane: the application gave no view\n");
        return 1;
    }
    window.setCentralWidget(view);
    // Qt scales device-independent pixels by the monitor's DPI itself.
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    const int code = application.exec();
    window.takeCentralWidget();
    return code;
}
