#include "services/session/startup_auth_options.h"

#include "backend_client/session_store.h"
#include "platform/platform.h"

#include <memory>

AuthOptions startupAuthOptions(bool persistSession)
{
    AuthOptions options;
    if (persistSession)
        options.store = std::make_shared<SecureSessionStore>(Platform::secureStorage());
    else
        options.store = std::make_shared<EmptySessionStore>();
    return options;
}
