#include "plugin_registrant.h"

#include "runtime_engine.h"

namespace morvane::plugins {

QStringList pluginNames()
{
    return {
        QStringLiteral("app_links"),        QStringLiteral("file_selector"),      QStringLiteral("firebase_core"),
        QStringLiteral("web_view"),         QStringLiteral("secure_storage"),     QStringLiteral("passkeys"),
        QStringLiteral("permission_handler"), QStringLiteral("printing"),         QStringLiteral("url_launcher"),
    };
}

void registerPlugins(runtime::RuntimeEngine &engine)
{
    // Implementations are published as each plug-in lands; the registrar keeps the order.
    Q_UNUSED(engine);
}

} // namespace morvane::plugins
