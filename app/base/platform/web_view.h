#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

// One embedded web page with JavaScript message handlers.
class WebView
{
public:
    virtual ~WebView() = default;

    // The view's widget, owned by this object until given a parent.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void runJavaScript(const QString &script) = 0;
    // `handler` receives the text the page posts on the channel `name`.
    virtual void addJavaScriptHandler(const QString &name, std::function<void(const QString &)> handler) = 0;
};

// Makes web views where the platform has a web engine.
class WebViewProvider
{
public:
    virtual ~WebViewProvider() = default;

    virtual bool isAvailable() const = 0;
    // Throws AppException with the Italian text when no web engine is available.
    virtual std::unique_ptr<WebView> createWebView() = 0;
};

#define Morvane_WebViewProvider_iid "com.morvane.platform.WebViewProvider/1"
Q_DECLARE_INTERFACE(WebViewProvider, Morvane_WebViewProvider_iid)
