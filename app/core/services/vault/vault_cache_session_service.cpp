/*
 * Remembers whose session is running and, when it stops, starts the removal of that user's cached
 * vault keys, without making stop() wait for the storage to finish.
 */
#include "services/vault/vault_cache_session_service.h"

#include "backend_client/log.h"
#include "platform/platform.h"
#include "services/log.h"
#include "services/session/session_context.h"
#include "services/vault/vault_company_key_service.h"
#include "utils/app_exception.h"

namespace {

QCoro::Task<> clearQuietly(SecureStorage *storage, QString userId)
{
    try {
        auto clearing = VaultCompanyKeyService::clearUserCaches(storage, userId);
        co_await std::move(clearing);
    } catch (const std::exception &error) {
        // Logged only: stop() does not await this task, so no caller could take the failure.
        qCWarning(lcVault) << "Vault key cache not cleared:" << logText(error);
    }
}

} // namespace

VaultCacheSessionService::VaultCacheSessionService(SecureStorage *storage)
    : m_storage(storage)
{}

void VaultCacheSessionService::start(const SessionContext &context)
{
    m_userId = context.userId().value_or(QString());
}

void VaultCacheSessionService::stop()
{
    if (m_userId.isEmpty())
        return;
    SecureStorage *storage = m_storage ? m_storage : &Platform::secureStorage();
    const QString userId = m_userId;
    // Forgotten before the clean-up starts, so a second stop() without a start() in between does
    // nothing.
    m_userId.clear();
    clearQuietly(storage, userId);
}
