#include "main/password_recovery_flag.h"

namespace {
bool s_recovery = false;
} // namespace

bool PasswordRecoveryFlag::isSet()
{
    return s_recovery;
}

void PasswordRecoveryFlag::set(bool value)
{
    s_recovery = value;
}
