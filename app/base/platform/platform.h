#pragma once

#include <QHash>
#include <QString>

class AppLinks;
class Clipboard;
class Clock;
class FileSelector;
class ImagePicker;
class Passkeys;
class PermissionHandler;
class Preferences;
class Printing;
class QObject;
class SecureStorage;
class UrlLauncher;
class WebViewProvider;

// Where the application finds the platform's implementations. The host's
// plug-ins (or a test's fakes) are handed in at start; nothing here owns them.
// Each getter throws StateException when nothing was registered; setting
// nullptr unregisters.
class Platform final
{
public:
    static Preferences &preferences();
    static void setPreferences(Preferences *preferences);

    static SecureStorage &secureStorage();
    static void setSecureStorage(SecureStorage *secureStorage);

    static FileSelector &fileSelector();
    static void setFileSelector(FileSelector *fileSelector);

    // The camera capture; without one registered, the desktop's, which has no camera.
    static ImagePicker &imagePicker();
    static void setImagePicker(ImagePicker *imagePicker);

    static Printing &printing();
    static void setPrinting(Printing *printing);

    static UrlLauncher &urlLauncher();
    static void setUrlLauncher(UrlLauncher *urlLauncher);

    static WebViewProvider &webView();
    static void setWebView(WebViewProvider *webView);

    static Passkeys &passkeys();
    static void setPasskeys(Passkeys *passkeys);

    static PermissionHandler &permissionHandler();
    static void setPermissionHandler(PermissionHandler *permissionHandler);

    static AppLinks &appLinks();
    static void setAppLinks(AppLinks *appLinks);

    // The toolkit's clipboard unless a test set another.
    static Clipboard &clipboard();
    static void setClipboard(Clipboard *clipboard);

    // The system clock unless a test set another.
    static Clock &clock();
    static void setClock(Clock *clock);

    // Registers every published plug-in that implements one of the interfaces above.
    static void registerPlugins(const QHash<QString, QObject *> &plugins);
};
