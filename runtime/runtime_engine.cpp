#include "runtime_engine.h"

#include "main/app_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace morvane::runtime {

namespace {

// Fires the next-frame callback once the view, or any part of it, has painted: opaque
// children can cover the view so that it gets no paint event of its own.
class FramePaintWatcher final : public QObject
{
public:
    FramePaintWatcher(QWidget *view, std::function<void()> callback)
        : QObject(view), m_view(view), m_callback(std::move(callback))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !m_callback || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget != m_view && !m_view->isAncestorOf(widget))
            return false;
        auto callback = std::move(m_callback);
        m_callback = nullptr;
        QCoreApplication::instance()->removeEventFilter(this);
        // After the paint has finished, not inside it.
        QTimer::singleShot(0, m_view, std::move(callback));
        deleteLater();
        return false;
    }

private:
    QWidget *m_view; // our parent: alive as long as we are
    std::function<void()> m_callback;
};

} // namespace

RuntimeProject RuntimeProject::fromDataFolder(const QString &folderName)
{
    RuntimeProject project;
    project.dataPath = folderName;
    return project;
}

QString RuntimeProject::resolvedDataPath() const
{
    if (QDir::isAbsolutePath(dataPath))
        return dataPath;
    return QDir(QCoreApplication::applicationDirPath()).filePath(dataPath);
}

void PluginRegistrar::publish(QObject *implementation)
{
    if (!m_engine.m_plugins.contains(m_name))
        m_engine.m_pluginOrder.append(m_name);
    m_engine.m_plugins.insert(m_name, implementation);
}

std::unique_ptr<RuntimeEngine> RuntimeEngine::create(const RuntimeProject &project, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return std::unique_ptr<RuntimeEngine>();
    };
    const QString path = project.appLibraryPath();
    if (!QFileInfo::exists(path))
        return fail(QStringLiteral("application library not found: ") + path);
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load())
        return fail(library->errorString());
    const QByteArray entryName =
        project.entryPointName.isEmpty() ? QByteArray(kMorvaneAppEntryPoint) : project.entryPointName.toUtf8();
    void *entry = reinterpret_cast<void *>(library->resolve(entryName.constData()));
    if (!entry)
        return fail(QStringLiteral("no entry point ") + QString::fromUtf8(entryName) + QStringLiteral(" in ") + path);
    return std::unique_ptr<RuntimeEngine>(new RuntimeEngine(project, std::move(library), entry));
}

RuntimeEngine::RuntimeEngine(RuntimeProject project, std::unique_ptr<QLibrary> library, void *entry)
    : m_project(std::move(project)), m_library(std::move(library)), m_entry(entry)
{
}

RuntimeEngine::~RuntimeEngine()
{
    // The view's code lives in the library: it must go first.
    delete m_view.data();
}

QWidget *RuntimeEngine::view()
{
    if (!m_started) {
        m_started = true;
        MorvaneAppContext context;
        context.arguments = m_project.arguments;
        context.dataPath = m_project.resolvedDataPath();
        context.plugins = m_plugins;
        m_view = reinterpret_cast<MorvaneAppEntry>(m_entry)(&context);
        if (m_view && m_nextFrame)
            new FramePaintWatcher(m_view, std::exchange(m_nextFrame, nullptr));
    }
    return m_view;
}

void RuntimeEngine::setNextFrameCallback(std::function<void()> callback)
{
    if (m_view)
        new FramePaintWatcher(m_view, std::move(callback));
    else
        m_nextFrame = std::move(callback);
}

void RuntimeEngine::forceRedraw()
{
    // The next frame is the window's own: the paint of the view or of the children covering it
    // runs the callback. A hidden view is drawn when its window shows, never before: showing
    // redraws the whole window, so a frame drawn while hidden would only be drawn twice.
    if (m_view)
        m_view->update();
}

} // namespace morvane::runtime
