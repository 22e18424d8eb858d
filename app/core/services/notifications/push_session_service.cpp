/*
 * Passes the start and end of a member's session on to the push service. At the start the service
 * must follow the user before the device is restored, since restoring registers for that user.
 */
#include "services/notifications/push_session_service.h"

#include "backend_client/log.h"
#include "services/log.h"
#include "services/notifications/communications_push_service.h"
#include "services/session/session_context.h"

#include <exception>

namespace {

QCoro::Task<> restoreDropping(QString userId)
{
    try {
        auto following = CommunicationsPushService::instance().beginMemberSession(userId);
        co_await std::move(following);
        auto restoring = CommunicationsPushService::instance().restoreAfterDeviceApproval();
        co_await std::move(restoring);
    } catch (const std::exception &error) {
        // Best effort: the service's own restore tick catches up.
        qCInfo(lcPush).noquote() << "push not restored for the member's session:" << logText(error);
    }
}

} // namespace

void PushSessionService::start(const SessionContext &context)
{
    // Not awaited: the task runs on by itself, holding its own copy of the id.
    restoreDropping(context.userId().value_or(QString()));
}

void PushSessionService::stop()
{
    CommunicationsPushService::instance().endMemberSession();
}
