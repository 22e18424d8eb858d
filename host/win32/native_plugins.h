#pragma once

#include "runtime_win32.h"

#ifdef MORVANE_PLUGINS_BUILDING
#define MORVANE_PLUGIN_API __declspec(dllexport)
#else
#define MORVANE_PLUGIN_API __declspec(dllimport)
#endif

// Registration entries of the native plug-ins, each in its own library except Firebase core.
MORVANE_PLUGIN_API void AppLinksPluginRegister(morvane::runtime::PluginRegistrar *registrar);
MORVANE_PLUGIN_API void FileSelectorPluginRegister(morvane::runtime::PluginRegistrar *registrar);
void FirebaseCorePluginRegister(morvane::runtime::PluginRegistrar *registrar);
MORVANE_PLUGIN_API void WebViewPluginRegister(morvane::runtime::PluginRegistrar *registrar);
MORVANE_PLUGIN_API void SecureStoragePluginRegister(morvane::runtime::PluginRegistrar *registrar);
MORVANE_PLUGIN_API void PasskeysPluginRegister(morvane::runtime::PluginRegistrar *registrar);
MORVANE_PLUGIN_API void PermissionHandlerPluginRegister(morvane::runtime::PluginRegistrar *registrar);
MORVANE_PLUGIN_API void PrintingPluginRegister(morvane::runtime::PluginRegistrar *registrar);
MORVANE_PLUGIN_API void UrlLauncherPluginRegister(morvane::runtime::PluginRegistrar *registrar);

// Once per start, after the engine and view exist and before the view is embedded.
void RegisterNativePlugins(morvane::runtime::RuntimeEngine *engine);
