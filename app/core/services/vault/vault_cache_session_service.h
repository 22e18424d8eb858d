#pragma once

#include "services/session/session_service.h"

#include <QString>

class SecureStorage;

// Removes the company vault keys the member cached on this device when the session stops
// being that member's (sign-out, another company, the end): a key stays only while it is used.
class VaultCacheSessionService final : public SessionService
{
public:
    // `storage` defaults to Platform::secureStorage(), looked up at each stop.
    explicit VaultCacheSessionService(SecureStorage *storage = nullptr);

    void start(const SessionContext &context) override;
    void stop() override;

private:
    SecureStorage *m_storage;
    QString m_userId;
};
