#include "lazy_web_view_plugin.h"

#include <QDebug>

namespace morvane::plugins {

LazyWebViewPlugin::LazyWebViewPlugin(QString modulePath, QObject *parent)
    : QObject(parent), m_provider(this, QStringLiteral("web_view"), std::move(modulePath))
{
}

bool LazyWebViewPlugin::isAvailable() const
{
    try {
        return m_provider.get().isAvailable();
    } catch (const AppException &error) {
        qWarning().noquote() << error.message();
        return false;
    }
}

std::unique_ptr<WebView> LazyWebViewPlugin::createWebView(const WebViewProfile &profile)
{
    return m_provider.get().createWebView(profile);
}

} // namespace morvane::plugins
