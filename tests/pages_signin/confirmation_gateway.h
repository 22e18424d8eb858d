#pragma once

#include "support/forwarding_gateway.h"

#include <functional>

// Passes every HTTP request on to the local backend unchanged. While
// `requireConfirmation` is set, a successful sign-up answer loses its session and
// keeps only the user, as a backend that waits for the e-mail confirmation answers;
// `onSignUp` then runs with that user's id before the answer goes back.
class ConfirmationGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    bool requireConfirmation = false;
    std::function<void(const QString &userId)> onSignUp;

protected:
    void rework(const QByteArray &target, Answer &answer) override;
};
