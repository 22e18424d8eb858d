/*
 * Deleting fails at the `co_await`: the unreached `co_return` makes this a coroutine.
 */
#include "services/notifications/firebase_messaging_service.h"

#include "utils/app_exception.h"

QCoro::Task<> FirebaseMessagingService::deleteToken()
{
    throw StateException(QStringLiteral("Notifiche Firebase non disponibili."));
    co_return;
}
