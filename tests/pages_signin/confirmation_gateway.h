#pragma once

#include "support/forwarding_gateway.h"

#include <functional>

// Passes every HTTP request on to the local backend unchanged. While
// `requireConfirmation` is set, a successful sign-up answer loses its session and
// keeps only the user, as a backend that waits for the e-mail confirmation answers;
// `onSignUp` then runs with that user's id before the answer goes back. While
// `dropSignInSession` is set, a password sign-in answer keeps only the user; while
// `failTables` is set, every table and procedure request fails with HTTP 503.
class ConfirmationGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    bool requireConfirmation = false;
    std::function<void(const QString &userId)> onSignUp;
    bool dropSignInSession = false;
    bool failTables = false;

protected:
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override;
    void rework(const QByteArray &target, Answer &answer) override;
};
