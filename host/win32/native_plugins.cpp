/*
 * Registers the native plug-ins with one engine: each entry function receives the registrar the
 * engine gives for that plug-in's name. The engine must not be null; MainWindow::OnOpened tests
 * it, and the view, before it calls here.
 */
#include "native_plugins.h"

void RegisterNativePlugins(morvane::runtime::RuntimeEngine *engine)
{
    // The order is fixed: plug-ins registered later may rely on earlier ones.
    AppLinksPluginRegister(engine->GetRegistrarForPlugin("app_links"));
    FileSelectorPluginRegister(engine->GetRegistrarForPlugin("file_selector"));
    FirebaseCorePluginRegister(engine->GetRegistrarForPlugin("firebase_core"));
    WebViewPluginRegister(engine->GetRegistrarForPlugin("web_view"));
    SecureStoragePluginRegister(engine->GetRegistrarForPlugin("secure_storage"));
    PasskeysPluginRegister(engine->GetRegistrarForPlugin("passkeys"));
    PermissionHandlerPluginRegister(engine->GetRegistrarForPlugin("permission_handler"));
    PrintingPluginRegister(engine->GetRegistrarForPlugin("printing"));
    UrlLauncherPluginRegister(engine->GetRegistrarForPlugin("url_launcher"));
}
