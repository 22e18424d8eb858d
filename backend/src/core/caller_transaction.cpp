#include "core/caller_transaction.h"

#include "core/http.h"

namespace morvane::backend {

CallerTransaction::CallerTransaction(ServerContext &context) : m_lease(context.pool.acquire()), m_transaction(m_lease.get()) {}

// The transaction's BEGIN travels with the caller's claims: one round trip less on every request.
// Should that statement fail, the transaction's destructor rolls back what BEGIN opened.
CallerTransaction::CallerTransaction(ServerContext &context, const Identity &caller)
    : m_lease(context.pool.acquire()), m_transaction(m_lease.get(), PgTransaction::Begun{})
{
    beginAs(m_lease.get(), caller);
}

CallerTransaction::CallerTransaction(ServerContext &context, Deferred)
    : m_lease(context.pool.acquire()), m_transaction(m_lease.get(), PgTransaction::NotBegun{})
{
}

void CallerTransaction::actAs(const Identity &caller)
{
    morvane::backend::actAs(m_lease.get(), caller);
}

} // namespace morvane::backend
