#pragma once

#include "core/server_context.h"

#include <httplib.h>

namespace morvane::backend {

// /auth/v1/passkeys: the user's passkeys and the WebAuthn registration and sign-in ceremonies.
void registerPasskeyRoutes(httplib::Server &server, ServerContext &context);

} // namespace morvane::backend
