#pragma once

#include "lazy_implementation.h"
#include "platform/web_view.h"

#include <QObject>

namespace morvane::plugins {

// What the host publishes as "web_view": WebViewPlugin, and with it any web engine, stays in its
// module until the first question about web views.
class LazyWebViewPlugin final : public QObject, public WebViewProvider
{
    Q_OBJECT
    Q_INTERFACES(WebViewProvider)

public:
    explicit LazyWebViewPlugin(QString modulePath, QObject *parent = nullptr);
    // False also when the module cannot be loaded; createWebView() then says why.
    bool isAvailable() const override;
    std::unique_ptr<WebView> createWebView(const WebViewProfile &profile) override;


private:
    mutable LazyImplementation<WebViewProvider> m_provider;
};

} // namespace morvane::plugins
