// The host on Linux: the Windows host's start-up over Qt, without its console and COM steps.
#include "main_window.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The chat's web engine, loaded later from its plug-in, shares GL contexts with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setOrganizationName(QStringLiteral("Morvane"));

    auto project = morvane::runtime::RuntimeProject::fromDataFolder(QStringLiteral("data"));
    project.arguments = QCoreApplication::arguments().mid(1);

    MainWindow window(project);
    if (!window.OpenWindow(QStringLiteral("Morvane"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "Morvane: %s\n", qPrintable(window.errorText()));
        return 1;
    }
    window.SetExitOnClose(true);

    // Smoke checks (./run --headless): leave once the window has shown its first frame.
    if (qEnvironmentVariableIntValue("MORVANE_EXIT_AFTER_FIRST_FRAME") == 1) {
        QObject::connect(&window, &MainWindow::revealed, &window, [] {
            std::fprintf(stdout, "Morvane: first frame shown\n");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    return application.exec();
}
