#include "runtime_engine.h"

#include "main/app_entry.h"

#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace morvane::runtime {

namespace {

// Fires the next-frame callback once the view has painted for the first time.
class FirstPaintWatcher final : public QObject
{
public:
    FirstPaintWatcher(QWidget *view, std::function<void()> callback)
        : QObject(view), m_callback(std::move(callback))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_callback) {
            auto callback = std::move(m_callback);
            m_callback = nullptr;
            watched->removeEventFilter(this);
            // After the paint has finished, not inside it.
            QTimer::singleShot(0, watched, std::move(callback));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_callback;
};

} // namespace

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
    void *entry = reinterpret_cast<void *>(library->resolve(kMorvaneAppEntryPoint));
    if (!entry)
        return fail(QStringLiteral("no entry point in ") + path);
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
        context.dataPath = m_project.dataPath;
        context.plugins = m_plugins;
        m_view = reinterpret_cast<MorvaneAppEntry>(m_entry)(&context);
        if (m_view && m_nextFrame)
            new FirstPaintWatcher(m_view, std::exchange(m_nextFrame, nullptr));
    }
    return m_view;
}

void RuntimeEngine::setNextFrameCallback(std::function<void()> callback)
{
    if (m_view)
        new FirstPaintWatcher(m_view, std::move(callback));
    else
        m_nextFrame = std::move(callback);
}

} // namespace morvane::runtime
