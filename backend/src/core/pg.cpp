#include "core/pg.h"

#include "core/crypto.h"
#include "core/pg_pipeline.h"

namespace morvane::backend {

namespace {
PgError errorOf(PGconn *connection, PGresult *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return PgError(state ? state : "08006", primary ? primary : PQerrorMessage(connection));
}
} // namespace

std::string byteaParam(std::string_view bytes)
{
    return "\\x" + hexOf(bytes);
}

std::string byteaParam(std::span<const std::uint8_t> bytes)
{
    return byteaParam(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

PgResult pgExec(PGconn *connection, const std::string &sql, const std::vector<Param> &params)
{
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const Param &p : params)
        values.push_back(p ? p->c_str() : nullptr);
    PgResult result(PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                 nullptr, 0));
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw errorOf(connection, result.get());
    return result;
}

void pgCommand(PGconn *connection, const std::string &sql)
{
    PgResult result(PQexec(connection, sql.c_str()));
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw errorOf(connection, result.get());
}

PgResult pgBeginAndExec(PGconn *connection, const std::string &sql, const std::vector<Param> &params)
{
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const Param &p : params)
        values.push_back(p ? p->c_str() : nullptr);
    auto pipelined = pgPipelined(connection, {{"BEGIN"}, {sql.c_str(), &values, true}});
    if (!pipelined) {
        pgCommand(connection, "BEGIN");
        return pgExec(connection, sql, params);
    }
    std::vector<PgResult> results;
    for (PGresult *result : *pipelined)
        results.emplace_back(result);
    // The first failure is the one to report: what follows it in the pipeline was skipped.
    for (PgResult &result : results) {
        const auto status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw errorOf(connection, result.get());
    }
    if (results.size() != 2)
        throw errorOf(connection, nullptr);
    return std::move(results[1]);
}

std::optional<std::string> pgValue(const PgResult &result, int row, int column)
{
    if (row >= PQntuples(result.get()) || PQgetisnull(result.get(), row, column))
        return std::nullopt;
    return std::string(PQgetvalue(result.get(), row, column), PQgetlength(result.get(), row, column));
}

PgLease::~PgLease()
{
    if (m_connection)
        m_pool->release(m_connection);
}

PgPool::PgPool(std::string conninfo, std::size_t size, std::chrono::milliseconds wait)
    : m_conninfo(std::move(conninfo)), m_size(size), m_wait(wait)
{
}

PgPool::~PgPool()
{
    for (PGconn *c : m_idle) {
        pgForgetPrepared(c);
        PQfinish(c);
    }
}

PgLease PgPool::acquire()
{
    std::unique_lock lock(m_mutex);
    if (!m_available.wait_for(lock, m_wait, [this] { return !m_idle.empty() || m_open < m_size; }))
        throw PoolBusy();
    if (!m_idle.empty()) {
        PGconn *c = m_idle.back();
        m_idle.pop_back();
        return PgLease(*this, c);
    }
    ++m_open;
    lock.unlock();
    PGconn *c = PQconnectdb(m_conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string message = PQerrorMessage(c);
        PQfinish(c);
        lock.lock();
        --m_open;
        m_available.notify_one();
        throw PgError("08006", message);
    }
    return PgLease(*this, c);
}

void PgPool::release(PGconn *connection)
{
    // A connection left inside a transaction, in pipeline mode or broken is not handed out again.
    const bool reusable = PQstatus(connection) == CONNECTION_OK && PQtransactionStatus(connection) == PQTRANS_IDLE
                          && PQpipelineStatus(connection) == PQ_PIPELINE_OFF;
    std::lock_guard lock(m_mutex);
    if (reusable) {
        m_idle.push_back(connection);
    } else {
        pgForgetPrepared(connection);
        PQfinish(connection);
        --m_open;
    }
    m_available.notify_one();
}

LeaseOnDemand::LeaseOnDemand(PgPool &pool, std::function<void(PGconn *)> prepare)
    : m_pool(pool), m_prepare(std::move(prepare))
{
}

LeaseOnDemand::~LeaseOnDemand()
{
    release();
}

PGconn *LeaseOnDemand::get()
{
    if (m_lease)
        return m_lease->get();
    m_lease.emplace(m_pool.acquire());
    if (m_prepare) {
        try {
            m_prepare(m_lease->get());
        } catch (...) {
            release();
            throw;
        }
    }
    return m_lease->get();
}

void LeaseOnDemand::release()
{
    if (!m_lease)
        return;
    PGconn *connection = m_lease->get();
    // Whatever the holder left open or changed stays out of the pooled connection.
    if (PQtransactionStatus(connection) != PQTRANS_IDLE)
        PQclear(PQexec(connection, "ROLLBACK"));
    PQclear(PQexec(connection, "RESET ROLE; RESET ALL"));
    m_lease.reset();
}

PgTransaction::PgTransaction(PGconn *connection) : m_connection(connection)
{
    pgCommand(connection, "BEGIN");
}

PgTransaction::~PgTransaction()
{
    if (m_open)
        PQclear(PQexec(m_connection, "ROLLBACK"));
}

void PgTransaction::commit()
{
    m_open = false;
    pgCommand(m_connection, "COMMIT");
}

} // namespace morvane::backend
