#pragma once

#include "backend_client/auth_options.h"

// The backend client's authentication options for a start of the application.
// `persistSession` true keeps the session in the platform's secure storage, so
// it would survive a restart; false gives a store that never holds anything, so
// no session is read at start and none is written. Everything else keeps the
// client's defaults (PKCE, automatic refresh).
AuthOptions startupAuthOptions(bool persistSession);
