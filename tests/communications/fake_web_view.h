#pragma once

#include "platform/web_view.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>

// A web view without an engine: the test plays the page. It records what the application asks
// (loads, scripts, handlers) and hands the test the callbacks and handlers to call as a page would.
class FakeWebView final : public WebView
{
public:
    FakeWebView() : m_widget(new QWidget) {}
    ~FakeWebView() override
    {
        if (m_widget && !m_widget->parent())
            delete m_widget;
    }

    QWidget *widget() override { return m_widget; }
    void setCallbacks(Callbacks value) override { callbacks = std::move(value); }
    void load(const QUrl &url) override
    {
        loads << url;
        currentUrl = url;
    }
    QUrl url() const override { return currentUrl; }
    void runJavaScript(const QString &script, std::function<void(bool)> done) override
    {
        scripts << script;
        if (done)
            done(scriptsSucceed);
    }
    void addJavaScriptHandler(const QString &name, Handler handler) override { handlers[name] = std::move(handler); }
    void removeJavaScriptHandler(const QString &name) override
    {
        if (removedNames)
            *removedNames << name;
        handlers.erase(name);
    }

    QPointer<QWidget> m_widget;
    Callbacks callbacks;
    QList<QUrl> loads;
    QUrl currentUrl;
    QStringList scripts;
    bool scriptsSucceed = true;
    std::map<QString, Handler> handlers;
    QStringList *removedNames = nullptr; // outlives the view, which goes with its frame
};

class FakeWebViewProvider final : public QObject, public WebViewProvider
{
    Q_OBJECT
    Q_INTERFACES(WebViewProvider)

public:
    bool available = true;
    QList<WebViewProfile> profiles;
    FakeWebView *last = nullptr; // owned by the frame that asked for it

    bool isAvailable() const override { return available; }
    std::unique_ptr<WebView> createWebView(const WebViewProfile &profile) override
    {
        profiles << profile;
        auto view = std::make_unique<FakeWebView>();
        last = view.get();
        return view;
    }
};
