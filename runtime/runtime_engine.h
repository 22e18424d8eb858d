#pragma once

#include <QHash>
#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace morvane::runtime {

// What the runtime is started on: the data folder beside the host executable (a relative
// path is taken from the executable's folder), the entry point and its arguments.
struct RuntimeProject
{
    QString dataPath;
    QString entryPointName; // empty: the default entry point
    QStringList arguments;  // passed on to the application, which ignores them

    // The project of an installation: "<folder>/app.so" and "<folder>/assets".
    static RuntimeProject fromDataFolder(const QString &folderName);

    QString resolvedDataPath() const;
    QString appLibraryPath() const { return resolvedDataPath() + QStringLiteral("/app.so"); }
    QString assetBundlePath() const { return resolvedDataPath() + QStringLiteral("/assets"); }
};

class RuntimeEngine;

// Handed to one plug-in: it publishes its implementation under its registration name.
class PluginRegistrar final
{
public:
    PluginRegistrar(RuntimeEngine &engine, QString name) : m_engine(engine), m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    void publish(QObject *implementation);

private:
    RuntimeEngine &m_engine;
    QString m_name;
};

class RuntimeEngine final
{
public:
    // Null when the application library cannot be loaded or lacks the entry point.
    static std::unique_ptr<RuntimeEngine> create(const RuntimeProject &project, QString *error = nullptr);
    ~RuntimeEngine();

    RuntimeEngine(const RuntimeEngine &) = delete;
    RuntimeEngine &operator=(const RuntimeEngine &) = delete;

    PluginRegistrar registrarForPlugin(const QString &name) { return PluginRegistrar(*this, name); }
    QStringList registeredPlugins() const { return m_pluginOrder; }

    // Starts the application on the first call, with the plug-ins published so far; null when
    // it refused to start. The view is owned by the engine and goes with it.
    QWidget *view();

    // Runs once, after the view's next frame has been drawn.
    void setNextFrameCallback(std::function<void()> callback);
    // Asks for a frame of the view, so a pending callback runs: at once while it is on screen,
    // when its window shows otherwise.
    void forceRedraw();

private:
    friend class PluginRegistrar;
    RuntimeEngine(RuntimeProject project, std::unique_ptr<QLibrary> library, void *entry);

    RuntimeProject m_project;
    std::unique_ptr<QLibrary> m_library;
    void *m_entry = nullptr;
    QHash<QString, QObject *> m_plugins;
    QStringList m_pluginOrder;
    QPointer<QWidget> m_view;
    bool m_started = false;
    std::function<void()> m_nextFrame;
};

} // namespace morvane::runtime
