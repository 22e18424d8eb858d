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

// Where the application lives: the data folder beside the host executable.
struct RuntimeProject
{
    QString dataPath;
    QStringList arguments;

    QString appLibraryPath() const { return dataPath + QStringLiteral("/app.so"); }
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
    // Null when the application library cannot be loaded or has no entry point.
    static std::unique_ptr<RuntimeEngine> create(const RuntimeProject &project, QString *error = nullptr);
    ~RuntimeEngine();

    RuntimeEngine(const RuntimeEngine &) = delete;
    RuntimeEngine &operator=(const RuntimeEngine &) = delete;

    PluginRegistrar registrarForPlugin(const QString &name) { return PluginRegistrar(*this, name); }
    QStringList registeredPlugins() const { return m_pluginOrder; }

    // Starts the application; the view is null when it refused to start.
    QWidget *view();

    // Runs once after the next frame of the view has been painted.
    void setNextFrameCallback(std::function<void()> callback);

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
