#include "web_view_plugin.h"

#include "utils/app_exception.h"

namespace morvane::plugins {

std::unique_ptr<WebView> WebViewPlugin::createWebView()
{
    throw AppException(QStringLiteral("Visualizzatore web non disponibile su questa piattaforma."));
}

} // namespace morvane::plugins

// The entry the host's stand-in resolves when the implementation is first needed.
extern "C" Q_DECL_EXPORT QObject *morvane_plugin_create_web_view(QObject *parent)
{
    return new morvane::plugins::WebViewPlugin(parent);
}
