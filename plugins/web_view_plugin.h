#pragma once

#include "platform/web_view.h"

#include <QObject>

namespace morvane::plugins {

// Web views on Qt WebEngine. Each view has its own profile folder, answers the page's handler
// calls through a web channel injected into the main frame only, and refuses certificate
// exceptions and new windows.
class WebViewPlugin final : public QObject, public WebViewProvider
{
    Q_OBJECT
    Q_INTERFACES(WebViewProvider)

public:
    using QObject::QObject;
    bool isAvailable() const override;
    std::unique_ptr<WebView> createWebView(const WebViewProfile &profile) override;
};

} // namespace morvane::plugins
