#pragma once

#include "services/session/session_service.h"

// Push as a session service: once the member's device is approved, the push service follows the
// member and this device is registered again at the relay for the member's company when the
// member wants notices. At the end of the session the member's registrations are revoked when
// the member is no longer signed in (sign-out, another account).
class PushSessionService final : public SessionService
{
public:
    void start(const SessionContext &context) override;
    void stop() override;
};
