/*
 * Answers a request itself when `logoutStatus` is not 0 and the target starts with the logout
 * path; otherwise std::nullopt passes it on.
 */
#include "failing_logout_gateway.h"

std::optional<ForwardingGateway::Answer> FailingLogoutGateway::intercept(const QByteArray &, const QByteArray &target)
{
    if (!logoutStatus || !target.startsWith("/auth/v1/logout"))
        return std::nullopt;
    return Answer{logoutStatus, "application/json",
                  R"({"code":500,"error_code":"unexpected_failure","msg":"Sessione non chiusa"})", {}};
}
