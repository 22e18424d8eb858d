// Stand-ins for the native plug-in libraries in the cross-built tests: each registers itself
// under its own name so the order the host calls them in shows in the runtime stub's trace.
#include "runtime_win32.h"

#include "../../host/win32/native_plugins.h"

using morvane::runtime::PluginRegistrar;

#define MORVANE_STUB_PLUGIN(function, name) \
    void function(PluginRegistrar *registrar) { registrar->AddPlugin(name); }

MORVANE_STUB_PLUGIN(AppLinksPluginRegister, "app_links")
MORVANE_STUB_PLUGIN(FileSelectorPluginRegister, "file_selector")
MORVANE_STUB_PLUGIN(WebViewPluginRegister, "web_view")
MORVANE_STUB_PLUGIN(SecureStoragePluginRegister, "secure_storage")
MORVANE_STUB_PLUGIN(PasskeysPluginRegister, "passkeys")
MORVANE_STUB_PLUGIN(PermissionHandlerPluginRegister, "permission_handler")
MORVANE_STUB_PLUGIN(PrintingPluginRegister, "printing")
MORVANE_STUB_PLUGIN(UrlLauncherPluginRegister, "url_launcher")
