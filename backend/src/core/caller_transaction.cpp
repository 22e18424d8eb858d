#include "core/caller_transaction.h"

#include "core/http.h"

namespace morvane::backend {

CallerTransaction::CallerTransaction(ServerContext &context) : m_lease(context.pool.acquire()), m_transaction(m_lease.get()) {}

CallerTransaction::CallerTransaction(ServerContext &context, const Identity &caller) : CallerTransaction(context)
{
    actAs(caller);
}

void CallerTransaction::actAs(const Identity &caller)
{
    morvane::backend::actAs(m_lease.get(), caller);
}

} // namespace morvane::backend
