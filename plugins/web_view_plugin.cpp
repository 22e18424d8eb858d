/*
 * Builds Qt WebEngine views with a disk profile per storage path and a bridge from page scripts to
 * C++ handlers. EngineWebView owns the profile, page, host object and widget; EnginePage turns
 * engine signals and overrides into the application's callbacks. A script call travels from
 * callHandler over the web channel to ChannelHost::call and on to the handler registered under its
 * name, and the answer returns through `answered` with the same id. Set the callbacks before
 * loading: without a navigation callback the page refuses the navigations it is asked about.
 */
#include "web_view_plugin.h"

#include "utils/app_exception.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <map>

#include <unistd.h>

namespace morvane::plugins {

namespace {

// The page's side of the handlers: window.morvaneNative.callHandler(name, argument) gives a
// promise; the answer comes back through the host's `answered` signal with the call's id.
const char *const kNativeApi = R"js(
(function () {
  'use strict';
  if (window.top !== window || window.morvaneNative) return;
  var pending = {};
  var next = 0;
  var host = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var object = channel.objects.morvaneHost;
      object.answered.connect(function (id, json) {
        var settle = pending[id];
        if (!settle) return;
        delete pending[id];
        var value = null;
        try { value = JSON.parse(json); } catch (e) { value = null; }
        settle(value);
      });
      resolve(object);
    });
  });
  Object.defineProperty(window, 'morvaneNative', {
    value: Object.freeze({
      callHandler: function (name, argument) {
        return host.then(function (object) {
          return new Promise(function (resolve) {
            var id = String(++next);
            pending[id] = resolve;
            object.call(id, String(name), argument === undefined ? null : argument);
          });
        });
      }
    }),
    writable: false,
    configurable: false
  });
})();
)js";

// Reads the script that defines QWebChannel, which kNativeApi constructs. If the resource cannot
// be opened the result is empty, the constructor is undefined in the page, and the promises from
// callHandler reject.
QString webChannelScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Translates an engine feature into the resource names handed to the permission callback. One
// request can need two: MediaAudioVideoCapture gives microphone and camera, which share a single
// answer. Unlisted features become "other", so the list is never empty.
QStringList resourcesOf(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
        return {QStringLiteral("microphone")};
    case QWebEnginePage::MediaVideoCapture:
        return {QStringLiteral("camera")};
    case QWebEnginePage::MediaAudioVideoCapture:
        return {QStringLiteral("microphone"), QStringLiteral("camera")};
    case QWebEnginePage::Geolocation:
        return {QStringLiteral("location")};
    case QWebEnginePage::Notifications:
        return {QStringLiteral("notifications")};
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        return {QStringLiteral("screen")};
    default:
        return {QStringLiteral("other")};
    }
}

// Keeps scheme, host and port and drops path, query, fragment and user info. A port missing from
// the address stays missing: 443 is not filled in for https, which matters when comparing origins.
QUrl originOf(const QUrl &url)
{
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

// Declared early because ChannelHost stores a pointer to it; ChannelHost::call is defined after
// EnginePage, since it needs the full type.
class EnginePage;

// What the web channel publishes to the page: one call method and the answers' signal.
class ChannelHost final : public QObject
{
    Q_OBJECT

public:
    explicit ChannelHost(EnginePage *page) : m_page(page) {}

    // Keyed by the name the page passes to callHandler; EngineWebView adds and erases the entries.
    std::map<QString, WebView::Handler> handlers;

    Q_INVOKABLE void call(const QString &id, const QString &name, const QJsonValue &argument);

signals:
    // The answer as JSON text: the channel carries text faithfully, not every JSON value.
    void answered(const QString &id, const QString &json);

private:
    // Not owned. EngineWebView deletes the host before the page, so the pointer stays valid for
    // the host's whole life.
    EnginePage *m_page;
};

class EnginePage final : public QWebEnginePage
{
public:
    EnginePage(QWebEngineProfile *profile) : QWebEnginePage(profile)
    {
        connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            // The engine reports a navigation it then asks about: one the application refused
            // never started a load, and its abort is no load error.
            if (!m_refused.isEmpty() && info.url() == m_refused) {
                // The mark survives a start report, so the final report for the same address is
                // swallowed as well. That final report clears it, and a later permitted load of
                // this address is reported normally.
                if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                    m_refused.clear();
                return;
            }
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                if (callbacks.loadStarted)
                    callbacks.loadStarted(info.url());
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                if (callbacks.loadFinished)
                    callbacks.loadFinished(info.url(), true);
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                if (callbacks.loadError)
                    callbacks.loadError(info.url(), true);
                break;
            // A stopped load reaches the application neither as finished nor as an error.
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                break;
            }
        });
        connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
            // Rejected before the callback runs, so the callback only informs and cannot change
            // the decision.
            error.rejectCertificate();
            if (callbacks.certificateError)
                callbacks.certificateError(error.url());
        });
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                    // The application may answer long after the request, when the page is already
                    // gone; the guarded pointer turns such a late answer into a no-op.
                    const QPointer<EnginePage> self(this);
                    const auto answer = [self, origin, feature](bool grant) {
                        if (self)
                            self->setFeaturePermission(origin, feature,
                                                       grant ? QWebEnginePage::PermissionGrantedByUser
                                                             : QWebEnginePage::PermissionDeniedByUser);
                    };
                    // With nobody to ask, the request is denied at once rather than left open.
                    if (!callbacks.permission) {
                        answer(false);
                        return;
                    }
                    callbacks.permission(WebViewPermissionRequest{origin, resourcesOf(feature)}, answer);
                });
    }

    WebView::Callbacks callbacks;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        const bool allowed =
            callbacks.navigation && callbacks.navigation(WebViewNavigation{url, isMainFrame, type == NavigationTypeRedirect});
        // Only main-frame refusals are remembered, because the mark silences load reports; a
        // blocked subframe must not hide the reports of the main document.
        if (!allowed && isMainFrame)
            m_refused = url;
        return allowed;
    }

    // No modal dialogs of the page's own, and no file dialog behind the application's back:
    // files reach the page only through its handler, under the attachment rules.
    void javaScriptAlert(const QUrl &, const QString &) override {}
    // Scripts see the outcome of a cancelled dialog: confirm() gives false, prompt() gives null,
    // and a file input selects nothing.
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }

    QWebEnginePage *createWindow(WebWindowType) override
    {
        if (callbacks.windowRequested)
            callbacks.windowRequested(url());
        // The callback above gets the address of the current page, not of the wanted window, and
        // the null result means that no window is created.
        return nullptr;
    }

private:
    // Main-frame address the application last refused and whose final load report is still
    // awaited; empty when there is none.
    QUrl m_refused;
};

void ChannelHost::call(const QString &id, const QString &name, const QJsonValue &argument)
{
    // A handler may keep `answer` and call it later, even after the view has been destroyed; the
    // answer is then dropped.
    const QPointer<ChannelHost> self(this);
    const auto answer = [self, id](std::optional<QJsonObject> value) {
        if (self)
            emit self->answered(id, value ? QString::fromUtf8(QJsonDocument(*value).toJson(QJsonDocument::Compact))
                                          : QStringLiteral("null"));
    };
    const auto handler = handlers.find(name);
    // An unknown name is answered with null, just like a handler that returns nullopt, so the
    // page's promise resolves instead of staying pending.
    if (handler == handlers.end()) {
        answer(std::nullopt);
        return;
    }
    // The channel cannot tell which frame called: the API lives in the main frame only, and the
    // application checks the page's URL and its own channel on every call.
    WebViewCall call;
    // The single argument is wrapped in a list: callHandler('x', 5) arrives as [5], and a call
    // without an argument as [null].
    call.arguments = QJsonArray{argument};
    call.mainFrame = true;
    // Taken from the page at the time of the call and not from the message, so a script cannot
    // name a different address for itself.
    call.documentUrl = m_page->url();
    call.origin = originOf(call.documentUrl);
    const WebView::Handler run = handler->second; // the handler may remove itself
    run(call, answer);
}

class EngineWebView final : public WebView
{
public:
    explicit EngineWebView(const WebViewProfile &settings)
    {
        // The profile name is derived from the storage path, so the same path gives the same name
        // on each run and different paths get different ones. Of the 64 hex digits of the SHA-256,
        // the first 24 (96 bits) are kept. A non-empty name also makes the profile disk-based; a
        // profile without one is off the record.
        const QByteArray digest = QCryptographicHash::hash(settings.storagePath.toUtf8(), QCryptographicHash::Sha256).toHex();
        m_profile = new QWebEngineProfile(QStringLiteral("morvane-") + QString::fromLatin1(digest.left(24)));
        m_profile->setPersistentStoragePath(settings.storagePath);
        // Placed inside the storage folder, so that cookies, local storage and cache all sit under
        // one path.
        m_profile->setCachePath(QDir(settings.storagePath).filePath(QStringLiteral("cache")));
        m_profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        // Cookies with an expiry date are saved to disk; session cookies stay in memory.
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        m_profile->setSpellCheckEnabled(false);
        // Cookies of other sites are refused.
        m_profile->cookieStore()->setCookieFilter(
            [](const QWebEngineCookieStore::FilterRequest &request) { return !request.thirdParty; });

        m_page = new EnginePage(m_profile);
        m_page->setBackgroundColor(Qt::transparent);
        QWebEngineSettings *s = m_page->settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        // Stops windows that scripts open without a user action. A click that asks for a new
        // window still reaches createWindow, which declines it and tells the application.
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
        s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
        s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
        // Media may start without a click in the page.
        s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        // A failed load shows no error page of the engine's own; the application learns of it
        // through loadError and can show its own message.
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
        s->setDefaultTextEncoding(QStringLiteral("UTF-8"));

        m_host = new ChannelHost(m_page);
        m_channel = new QWebChannel(m_page);
        // The name must match channel.objects.morvaneHost in kNativeApi, or the page's script
        // finds no object to connect to.
        m_channel->registerObject(QStringLiteral("morvaneHost"), m_host);
        // The channel and the script below must use the same world, because the transport object
        // exists only in the world named here. It is the main world so that the page's own scripts
        // can see window.morvaneNative.
        m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

        QWebEngineScript api;
        api.setName(QStringLiteral("morvane-native"));
        // Order matters: the library text comes first because kNativeApi uses QWebChannel as soon
        // as it runs.
        api.setSourceCode(webChannelScript() + QStringLiteral("\n") + QString::fromUtf8(kNativeApi));
        // Runs before the page's own scripts, so they find the API already in place, and runs
        // again for each new main document with a fresh id counter and no pending calls.
        api.setInjectionPoint(QWebEngineScript::DocumentCreation);
        api.setWorldId(QWebEngineScript::MainWorld);
        api.setRunsOnSubFrames(false);
        m_page->scripts().insert(api);

        m_view = new QWebEngineView;
        m_view->setPage(m_page);
    }

    ~EngineWebView() override
    {
        // The view, then the page, then its profile: a profile must outlive its pages.
        delete m_view.data();
        // The host goes before the page it points to. Answers still held by handlers find their
        // guarded pointer null from here on.
        delete m_host;
        delete m_page;
        delete m_profile;
    }

    QWidget *widget() override { return m_view; }
    // Replaces the whole set: a callback left empty in the new set is no longer called, even if it
    // was set before.
    void setCallbacks(Callbacks callbacks) override { m_page->callbacks = std::move(callbacks); }
    void load(const QUrl &url) override { m_page->load(url); }
    QUrl url() const override { return m_page->url(); }

    void runJavaScript(const QString &script, std::function<void(bool)> done) override
    {
        // The function wrapper keeps the script's `var` declarations out of the page's globals,
        // and the catch turns an exception into false. The newline after the script matters: if
        // the script ends in a line comment, the closing code would otherwise become part of it.
        const QString wrapped = QStringLiteral("(function () { try {\n") + script
                                + QStringLiteral("\n; return true; } catch (e) { return false; } })()");
        // A script that does not parse yields an invalid result, which toBool() also reports as
        // false. True normally means only that the script ran to its end; its own value is not
        // passed on.
        m_page->runJavaScript(wrapped, QWebEngineScript::MainWorld, [done](const QVariant &result) {
            if (done)
                done(result.toBool());
        });
    }

    // Adding a name again replaces its handler. The page needs no reload, since names are looked
    // up on every call.
    void addJavaScriptHandler(const QString &name, Handler handler) override { m_host->handlers[name] = std::move(handler); }
    void removeJavaScriptHandler(const QString &name) override { m_host->handlers.erase(name); }

private:
    QWebEngineProfile *m_profile = nullptr;
    EnginePage *m_page = nullptr;
    ChannelHost *m_host = nullptr;
    // Child of the page and deleted with it, which is why the destructor does not mention it.
    QWebChannel *m_channel = nullptr;
    // Guarded because a parent widget that took in the view may delete it first; the pointer is
    // then null and the destructor's delete does nothing.
    QPointer<QWebEngineView> m_view;
};

} // namespace

bool WebViewPlugin::isAvailable() const
{
    // The engine's sandbox refuses to start for root and then ends the whole process; without the
    // sandbox switched off on purpose, root gets no web view (the chat says it is unavailable).
    if (::geteuid() != 0)
        return true;
    // Being set is enough for the first variable, whatever its value: "0" counts too. The second
    // must contain the --no-sandbox flag.
    return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
           || qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}

std::unique_ptr<WebView> WebViewPlugin::createWebView(const WebViewProfile &profile)
{
    // The empty path is tested first, as it names no folder to create. mkpath also succeeds when
    // the folder already exists, so reopening a profile passes. isAvailable() is not consulted
    // here, so ask it beforehand.
    if (profile.storagePath.isEmpty() || !QDir().mkpath(profile.storagePath))
        throw StateException(QStringLiteral("Profilo non disponibile"));
    return std::make_unique<EngineWebView>(profile);
}

} // namespace morvane::plugins

// The entry the host's stand-in resolves when the implementation is first needed.
extern "C" Q_DECL_EXPORT QObject *morvane_plugin_create_web_view(QObject *parent)
{
    return new morvane::plugins::WebViewPlugin(parent);
}

#include "web_view_plugin.moc"
