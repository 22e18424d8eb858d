#include "main_window.h"

#include "../common/window_placement.h"
#include "plugin_registrant.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>

MainWindow::MainWindow(morvane::runtime::RuntimeProject project) : m_project(std::move(project))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_QuitOnClose, false);
}

MainWindow::~MainWindow()
{
    OnClosing();
}

bool MainWindow::OpenWindow(const QString &title, QPoint origin, QSize size)
{
    OnClosing();
    setWindowTitle(title);
    QRect placement(origin, size);
    if (const QScreen *screen = QGuiApplication::screenAt(origin) ? QGuiApplication::screenAt(origin)
                                                                   : QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        const auto fitted = morvane::host::fitPlacement({origin.x(), origin.y(), size.width(), size.height()},
                                                        {work.x(), work.y(), work.width(), work.height()});
        placement = QRect(fitted.x, fitted.y, fitted.width, fitted.height);
    }
    setGeometry(placement);

    m_engine = morvane::runtime::RuntimeEngine::create(m_project, &m_error);
    if (!m_engine)
        return false;
    // The application reads its plug-ins when it starts, so they are published before the view.
    morvane::plugins::registerPlugins(*m_engine);
    QWidget *view = m_engine->view();
    if (!view) {
        m_error = QStringLiteral("the application gave no view");
        m_engine.reset();
        return false;
    }
    layout()->addWidget(view);
    layout()->activate();
    view->setFocus();
    create();
    // Hidden until the runtime's first frame: that frame is the window's first exposure, drawn
    // before anything of the window reaches the screen, so no empty frame is ever shown.
    m_engine->setNextFrameCallback([this] { emit revealed(); });
    // From the event loop: the application's start-up steps, queued when it made its view, have
    // run by then and built its first page inside this window.
    QTimer::singleShot(0, this, [this] { Reveal(); });
    return true;
}

void MainWindow::Reveal()
{
    if (!m_engine)
        return;
    show();
    // Showing asks every child for a repaint and lays out again what its first resize changed.
    // Both handled now, before the exposure draws the first frame, that frame is drawn once and
    // in its final layout; left in the queue, they would come after it and draw it all again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void MainWindow::SetExitOnClose(bool exitOnClose)
{
    setAttribute(Qt::WA_QuitOnClose, exitOnClose);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    OnClosing();
    event->accept();
}

void MainWindow::OnClosing()
{
    // Releasing the engine shuts the application's view down with it.
    m_engine.reset();
}
