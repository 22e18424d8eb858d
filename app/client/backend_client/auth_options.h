#pragma once

#include <memory>

class Clock;
class SessionStore;

enum class AuthFlow { pkce, implicit };

// The events of the authentication state signal.
enum class AuthChangeEvent { initialSession, signedIn, signedOut, passwordRecovery, tokenRefreshed, userUpdated };

// Which sessions a sign-out ends on the server: this one, all of the user's, or all but this one.
enum class SignOutScope { local, global, others };

// The kinds of one-time links the authentication service sends.
enum class OtpType { signup, invite, magiclink, recovery, emailChange, email };

// How the client keeps and renews its session; fixed when the client is created.
struct AuthOptions
{
    std::shared_ptr<SessionStore> store; // null: an empty store
    bool autoRefresh = true;
    AuthFlow flow = AuthFlow::pkce;
    Clock *clock = nullptr;              // null: the system clock; not owned
};
