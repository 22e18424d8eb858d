#include "plugin_registrant.h"

#include "app_links_plugin.h"
#include "file_selector_plugin.h"
#include "firebase_core_plugin.h"
#include "passkeys_plugin.h"
#include "permission_handler_plugin.h"
#include "printing_plugin.h"
#include "runtime_engine.h"
#include "secure_storage_plugin.h"
#include "url_launcher_plugin.h"
#include "web_view_plugin.h"

#include <QCoreApplication>

#include <functional>
#include <utility>

namespace morvane::plugins {

namespace {
using Factory = std::function<QObject *(QObject *parent)>;

// The fixed order of registration, with what each name publishes.
const QList<std::pair<QString, Factory>> &plugins()
{
    static const QList<std::pair<QString, Factory>> list = {
        {QStringLiteral("app_links"), [](QObject *p) -> QObject * { return new AppLinksPlugin(p); }},
        {QStringLiteral("file_selector"), [](QObject *p) -> QObject * { return new FileSelectorPlugin(p); }},
        {QStringLiteral("firebase_core"), [](QObject *p) -> QObject * { return new FirebaseCorePlugin(p); }},
        {QStringLiteral("web_view"), [](QObject *p) -> QObject * { return new WebViewPlugin(p); }},
        {QStringLiteral("secure_storage"), [](QObject *p) -> QObject * { return SecureStoragePlugin::createDefault(p); }},
        {QStringLiteral("passkeys"), [](QObject *p) -> QObject * { return new PasskeysPlugin(p); }},
        {QStringLiteral("permission_handler"), [](QObject *p) -> QObject * { return new PermissionHandlerPlugin(p); }},
        {QStringLiteral("printing"), [](QObject *p) -> QObject * { return new PrintingPlugin(p); }},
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
