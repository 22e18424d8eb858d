#include "native_plugins.h"

// Firebase core lives in the host itself. The app uses no Firebase service on this platform,
// so the plug-in only announces itself.
void FirebaseCorePluginRegister(morvane::runtime::PluginRegistrar *registrar)
{
    registrar->AddPlugin("firebase_core");
}
