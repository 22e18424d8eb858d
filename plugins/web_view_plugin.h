#pragma once

#include "platform/web_view.h"

#include <QObject>

namespace morvane::plugins {

// The web engine is not part of this build: asking for a view fails with a clear text.
class WebViewPlugin final : public QObject, public WebViewProvider
{
    Q_OBJECT
    Q_INTERFACES(WebViewProvider)

public:
    using QObject::QObject;
    bool isAvailable() const override { return false; }
    std::unique_ptr<WebView> createWebView() override;
};

} // namespace morvane::plugins
