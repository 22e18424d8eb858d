#pragma once

#include "core/server_context.h"

namespace morvane::backend {

// The one way a request reaches the database as its caller: a transaction whose role and
// request.jwt.claims are the caller's, so row-level security sees auth.uid(). Rolled back
// unless committed.
class CallerTransaction final
{
public:
    // Opens the transaction as the server's own role; actAs() then switches to the caller,
    // for the few lookups (a bucket's limits) that come before the caller's rights apply.
    explicit CallerTransaction(ServerContext &context);
    CallerTransaction(ServerContext &context, const Identity &caller);
    // A connection whose transaction the holder begins itself, along with its first statements
    // (openingStatement); begun() says it did.
    struct Deferred
    {
    };
    CallerTransaction(ServerContext &context, Deferred);
    CallerTransaction(const CallerTransaction &) = delete;
    CallerTransaction &operator=(const CallerTransaction &) = delete;

    PGconn *get() const { return m_lease.get(); }
    void actAs(const Identity &caller);
    void commit() { m_transaction.commit(); }
    // The transaction was committed along with its last statement: nothing is left to end.
    void ended() { m_transaction.ended(); }
    void begun() { m_transaction.begun(); }

private:
    PgLease m_lease;
    PgTransaction m_transaction;
};

} // namespace morvane::backend
