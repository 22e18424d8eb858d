#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The browser profile of a view: where its cookies, storage and cache live. The view keeps no
// form data and no autofill, and refuses third-party cookies.
struct WebViewProfile
{
    QString storagePath;
};

// One call of a JavaScript handler from the page: window.morvaneNative.callHandler(name, argument).
struct WebViewCall
{
    QJsonArray arguments;
    bool mainFrame = false;
    QUrl origin;      // of the calling document
    QUrl documentUrl; // the calling document's URL; its fragment may be missing
};

struct WebViewNavigation
{
    QUrl url;
    bool mainFrame = false;
    bool redirect = false;
};

// A page asking for a device or a right: "microphone", "camera", "screen", "location",
// "notifications", or "other".
struct WebViewPermissionRequest
{
    QUrl origin;
    QStringList resources;
};

// One embedded web page that talks to the application only through named handlers.
class WebView
{
public:
    // The handler answers once, at any later time, with a map or nothing; the page's promise
    // resolves with it (null for nothing).
    using Answer = std::function<void(std::optional<QJsonObject>)>;
    using Handler = std::function<void(const WebViewCall &call, Answer answer)>;

    // What the view reports. A callback left empty takes the safe default: navigations and
    // permissions refused; certificate errors and new windows are refused whatever it answers.
    struct Callbacks
    {
        std::function<void(const QUrl &)> loadStarted;
        std::function<void(const QUrl &, bool ok)> loadFinished;
        std::function<bool(const WebViewNavigation &)> navigation; // true: allowed
        // A failed load or an HTTP error answer.
        std::function<void(const QUrl &, bool mainFrame)> loadError;
        std::function<void(const QUrl &)> certificateError;
        std::function<void(const QUrl &)> windowRequested;
        std::function<void(const WebViewPermissionRequest &, std::function<void(bool grant)>)> permission;
    };

    virtual ~WebView() = default;

    // The view's widget, owned by this object until given a parent.
    virtual QWidget *widget() = 0;
    virtual void setCallbacks(Callbacks callbacks) = 0;
    virtual void load(const QUrl &url) = 0;
    virtual QUrl url() const = 0;
    // Runs the script in the page's main frame; `done` learns whether it ran without throwing.
    virtual void runJavaScript(const QString &script, std::function<void(bool ok)> done) = 0;
    virtual void addJavaScriptHandler(const QString &name, Handler handler) = 0;
    virtual void removeJavaScriptHandler(const QString &name) = 0;
};

// Makes web views where the platform has a web engine.
class WebViewProvider
{
public:
    virtual ~WebViewProvider() = default;

    virtual bool isAvailable() const = 0;
    // Throws AppException with the Italian text when no web engine is available.
    virtual std::unique_ptr<WebView> createWebView(const WebViewProfile &profile) = 0;
};

#define Morvane_WebViewProvider_iid "com.morvane.platform.WebViewProvider/2"
Q_DECLARE_INTERFACE(WebViewProvider, Morvane_WebViewProvider_iid)
