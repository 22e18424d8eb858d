#pragma once

#include "support/forwarding_gateway.h"

// Stands between the client and the local backend, passing requests on unchanged, except that
// while `logoutStatus` is set a sign-out request is answered with that status instead of
// reaching the backend: a server that fails to end the session.
class FailingLogoutGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    int logoutStatus = 0; // 0: pass on

protected:
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override;
};
