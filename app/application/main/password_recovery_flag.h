#pragma once

// Whether a password recovery is under way in this process. A recovery event
// of the authentication stream sets it, a sign-out clears it, and start-up
// clears it before the backend client exists.
class PasswordRecoveryFlag final
{
public:
    PasswordRecoveryFlag() = delete;

    static bool isSet();
    static void set(bool value);
};
