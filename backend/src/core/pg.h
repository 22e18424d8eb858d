#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::backend {

using Param = std::optional<std::string>;   // nullopt binds SQL NULL

struct PgResultDeleter
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// A failed statement, with the SQLSTATE the callers map to HTTP answers.
class PgError : public std::runtime_error
{
public:
    PgError(std::string sqlState, const std::string &message) : std::runtime_error(message), m_sqlState(std::move(sqlState)) {}
    const std::string &sqlState() const { return m_sqlState; }

private:
    std::string m_sqlState;
};

// Bytes as a text parameter PostgreSQL reads as bytea (its hex form).
std::string byteaParam(std::string_view bytes);
std::string byteaParam(std::span<const std::uint8_t> bytes);

// Runs one statement with text parameters; throws PgError on failure.
PgResult pgExec(PGconn *connection, const std::string &sql, const std::vector<Param> &params = {});
// A plain command without parameters (BEGIN, SET LOCAL ROLE ...), several statements allowed.
void pgCommand(PGconn *connection, const std::string &sql);
// BEGIN and one statement, sent together and answered in one round trip. The transaction stays
// open whatever happens (aborted after a failure): the caller commits or rolls it back. The
// statement is kept prepared on the connection: its text is one of a few, run on every request.
PgResult pgBeginAndExec(PGconn *connection, const std::string &sql, const std::vector<Param> &params);
std::optional<std::string> pgValue(const PgResult &result, int row, int column);

// No connection came free in time: the caller answers 503 with Retry-After instead of waiting on.
class PoolBusy : public std::runtime_error
{
public:
    PoolBusy() : std::runtime_error("no database connection free in time") {}
};

class PgPool;

class PgLease final
{
public:
    PgLease(PgPool &pool, PGconn *connection) : m_pool(&pool), m_connection(connection) {}
    PgLease(PgLease &&other) noexcept : m_pool(other.m_pool), m_connection(other.m_connection) { other.m_connection = nullptr; }
    PgLease(const PgLease &) = delete;
    PgLease &operator=(const PgLease &) = delete;
    PgLease &operator=(PgLease &&) = delete;
    ~PgLease();
    PGconn *get() const { return m_connection; }

private:
    PgPool *m_pool;
    PGconn *m_connection;
};

class PgPool final
{
public:
    // A request holds one lease at a time and waits at most `wait` for it (PoolBusy after that).
    PgPool(std::string conninfo, std::size_t size, std::chrono::milliseconds wait = std::chrono::seconds(5));
    ~PgPool();
    PgPool(const PgPool &) = delete;
    PgPool &operator=(const PgPool &) = delete;

    PgLease acquire();
    const std::string &conninfo() const { return m_conninfo; }

private:
    friend class PgLease;
    void release(PGconn *connection);

    std::string m_conninfo;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<PGconn *> m_idle;
    std::size_t m_open = 0;
    std::size_t m_size;
    std::chrono::milliseconds m_wait;
};

// A pooled connection taken when first needed and handed back around slow work (a key derivation,
// a remote server's answer), so a request never holds one while it waits on something else.
// `prepare` runs on every connection taken (a caller's claims, say); a hand-back rolls back what
// was left open and resets the session.
class LeaseOnDemand final
{
public:
    explicit LeaseOnDemand(PgPool &pool, std::function<void(PGconn *)> prepare = {});
    ~LeaseOnDemand();
    LeaseOnDemand(const LeaseOnDemand &) = delete;
    LeaseOnDemand &operator=(const LeaseOnDemand &) = delete;

    // The held connection, or a new one (PoolBusy when none comes free in time).
    PGconn *get();
    void release();
    bool held() const { return m_lease.has_value(); }

private:
    PgPool &m_pool;
    std::function<void(PGconn *)> m_prepare;
    std::optional<PgLease> m_lease;
};

// A transaction that rolls back unless committed.
class PgTransaction final
{
public:
    explicit PgTransaction(PGconn *connection);
    // Takes over a transaction the caller has just begun (with pgBeginAndExec, say).
    struct Begun
    {
    };
    PgTransaction(PGconn *connection, Begun) : m_connection(connection) {}
    // A transaction the holder will begin itself, later (see begun()).
    struct NotBegun
    {
    };
    PgTransaction(PGconn *connection, NotBegun) : m_connection(connection), m_open(false) {}
    ~PgTransaction();
    PgTransaction(const PgTransaction &) = delete;
    PgTransaction &operator=(const PgTransaction &) = delete;
    void commit();
    // Ended by the holder itself (COMMIT sent along with a statement).
    void ended() { m_open = false; }
    // Begun by the holder itself (BEGIN sent along with its statements): rolled back unless committed.
    void begun() { m_open = true; }

private:
    PGconn *m_connection;
    bool m_open = true;
};

} // namespace morvane::backend
