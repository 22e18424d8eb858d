#include "plugin_registrant.h"

#include "app_links_plugin.h"
#include "file_selector_plugin.h"
#include "firebase_core_plugin.h"
#include "lazy_passkeys_plugin.h"
#include "lazy_printing_plugin.h"
#include "lazy_secure_storage_plugin.h"
#include "lazy_web_view_plugin.h"
#include "permission_handler_plugin.h"
#include "platform/plugin_module.h"
#include "runtime_engine.h"
#include "url_launcher_plugin.h"

#include <QCoreApplication>

#include <functional>
#include <utility>

namespace morvane::plugins {

namespace {
using Factory = std::function<QObject *(QObject *parent)>;

template<typename StandIn>
Factory lazy(const QString &name)
{
    return [name](QObject *p) -> QObject * { return new StandIn(PluginModule::path(name), p); };
}

// The fixed order of registration, with what each name publishes. Plug-ins that need a heavy
// library publish a stand-in that loads their module (plugins/<name>.so) on first use.
const QList<std::pair<QString, Factory>> &plugins()
{
    static const QList<std::pair<QString, Factory>> list = {
        {QStringLiteral("app_links"), [](QObject *p) -> QObject * { return new AppLinksPlugin(p); }},
        {QStringLiteral("file_selector"), [](QObject *p) -> QObject * { return new FileSelectorPlugin(p); }},
        {QStringLiteral("firebase_core"), [](QObject *p) -> QObject * { return new FirebaseCorePlugin(p); }},
        {QStringLiteral("web_view"), lazy<LazyWebViewPlugin>(QStringLiteral("web_view"))},
        {QStringLiteral("secure_storage"), lazy<LazySecureStoragePlugin>(QStringLiteral("secure_storage"))},
        {QStringLiteral("passkeys"), lazy<LazyPasskeysPlugin>(QStringLiteral("passkeys"))},
        {QStringLiteral("permission_handler"), [](QObject *p) -> QObject * { return new PermissionHandlerPlugin(p); }},
        {QStringLiteral("printing"), lazy<LazyPrintingPlugin>(QStringLiteral("printing"))},
        {QStringLiteral("url_launcher"), [](QObject *p) -> QObject * { return new UrlLauncherPlugin(p); }},
    };
    return list;
}
} // namespace

QStringList pluginNames()
{
    QStringList names;
    for (const auto &plugin : plugins())
        names.append(plugin.first);
    return names;
}

void registerPlugins(runtime::RuntimeEngine &engine)
{
    // The implementations live as long as the application object, past the engine and its view.
    for (const auto &[name, create] : plugins()) {
        QObject *implementation = create(QCoreApplication::instance());
        implementation->setObjectName(name);
        engine.registrarForPlugin(name).publish(implementation);
    }
}

} // namespace morvane::plugins
