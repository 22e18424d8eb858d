#include "web_view_plugin.h"

#include "utils/app_exception.h"

namespace morvane::plugins {

std::unique_ptr<WebView> WebViewPlugin::createWebView()
{
    throw AppException(QStringLiteral("Visualizzatore web non disponibile su questa piattaforma."));
}

} // namespace morvane::plugins
