#include "platform/platform.h"

#include "platform/app_links.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/file_selector.h"
#include "platform/image_picker.h"
#include "platform/no_camera_image_picker.h"
#include "platform/passkeys.h"
#include "platform/permission_handler.h"
#include "platform/preferences.h"
#include "platform/printing.h"
#include "platform/qt_clipboard.h"
#include "platform/secure_storage.h"
#include "platform/system_clock.h"
#include "platform/url_launcher.h"
#include "platform/web_view.h"
#include "utils/app_exception.h"

#include <QObject>

namespace {
Preferences *g_preferences = nullptr;
SecureStorage *g_secureStorage = nullptr;
FileSelector *g_fileSelector = nullptr;
ImagePicker *g_imagePicker = nullptr;
Printing *g_printing = nullptr;
UrlLauncher *g_urlLauncher = nullptr;
WebViewProvider *g_webView = nullptr;
Passkeys *g_passkeys = nullptr;
PermissionHandler *g_permissionHandler = nullptr;
AppLinks *g_appLinks = nullptr;
Clock *g_clock = nullptr;
Clipboard *g_clipboard = nullptr;

template<typename T>
T &registered(T *implementation, const char *what)
{
    if (!implementation)
        throw StateException(QString::fromUtf8(what) + QStringLiteral(" non disponibile."));
    return *implementation;
}
} // namespace

Preferences &Platform::preferences() { return registered(g_preferences, "Archivio impostazioni"); }
void Platform::setPreferences(Preferences *preferences) { g_preferences = preferences; }

SecureStorage &Platform::secureStorage() { return registered(g_secureStorage, "Archivio sicuro"); }
void Platform::setSecureStorage(SecureStorage *secureStorage) { g_secureStorage = secureStorage; }

FileSelector &Platform::fileSelector() { return registered(g_fileSelector, "Selezione file"); }
void Platform::setFileSelector(FileSelector *fileSelector) { g_fileSelector = fileSelector; }

ImagePicker &Platform::imagePicker()
{
    static NoCameraImagePicker noCamera;
    return g_imagePicker ? *g_imagePicker : noCamera;
}
void Platform::setImagePicker(ImagePicker *imagePicker) { g_imagePicker = imagePicker; }

Printing &Platform::printing() { return registered(g_printing, "Servizio di stampa"); }
void Platform::setPrinting(Printing *printing) { g_printing = printing; }

UrlLauncher &Platform::urlLauncher() { return registered(g_urlLauncher, "Apertura collegamenti"); }
void Platform::setUrlLauncher(UrlLauncher *urlLauncher) { g_urlLauncher = urlLauncher; }

WebViewProvider &Platform::webView() { return registered(g_webView, "Visualizzatore web"); }
void Platform::setWebView(WebViewProvider *webView) { g_webView = webView; }

Passkeys &Platform::passkeys() { return registered(g_passkeys, "Autenticatore passkey"); }
void Platform::setPasskeys(Passkeys *passkeys) { g_passkeys = passkeys; }

PermissionHandler &Platform::permissionHandler() { return registered(g_permissionHandler, "Gestione permessi"); }
void Platform::setPermissionHandler(PermissionHandler *permissionHandler) { g_permissionHandler = permissionHandler; }

AppLinks &Platform::appLinks() { return registered(g_appLinks, "Collegamenti applicazione"); }
void Platform::setAppLinks(AppLinks *appLinks) { g_appLinks = appLinks; }

Clipboard &Platform::clipboard()
{
    static QtClipboard qtClipboard;
    return g_clipboard ? *g_clipboard : qtClipboard;
}
void Platform::setClipboard(Clipboard *clipboard) { g_clipboard = clipboard; }

Clock &Platform::clock()
{
    static SystemClock systemClock;
    return g_clock ? *g_clock : systemClock;
}
void Platform::setClock(Clock *clock) { g_clock = clock; }

void Platform::registerPlugins(const QHash<QString, QObject *> &plugins)
{
    for (QObject *plugin : plugins) {
        if (auto *p = qobject_cast<SecureStorage *>(plugin))
            setSecureStorage(p);
        if (auto *p = qobject_cast<FileSelector *>(plugin))
            setFileSelector(p);
        if (auto *p = qobject_cast<ImagePicker *>(plugin))
            setImagePicker(p);
        if (auto *p = qobject_cast<Printing *>(plugin))
            setPrinting(p);
        if (auto *p = qobject_cast<UrlLauncher *>(plugin))
            setUrlLauncher(p);
        if (auto *p = qobject_cast<WebViewProvider *>(plugin))
            setWebView(p);
        if (auto *p = qobject_cast<Passkeys *>(plugin))
            setPasskeys(p);
        if (auto *p = qobject_cast<PermissionHandler *>(plugin))
            setPermissionHandler(p);
        if (auto *p = qobject_cast<AppLinks *>(plugin))
            setAppLinks(p);
    }
}
