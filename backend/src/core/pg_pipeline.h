#pragma once

#include <libpq-fe.h>

#include <initializer_list>
#include <optional>
#include <vector>

namespace morvane::backend {

// One statement of a pipeline: its text and its text parameters (none when null).
struct PipelinedStatement
{
    const char *sql;
    const std::vector<const char *> *values = nullptr;
};

// Sends the statements together and answers their results in order, in one round trip; the
// caller clears them. A statement after a failed one is skipped (PGRES_PIPELINE_ABORTED). Fewer
// results than statements: the connection broke, and the pool then drops it. Nullopt when the
// connection could not enter pipeline mode: the caller then sends them one by one.
inline std::optional<std::vector<PGresult *>> pgPipelined(PGconn *connection,
                                                          std::initializer_list<PipelinedStatement> statements)
{
    if (PQenterPipelineMode(connection) != 1)
        return std::nullopt;
    bool sent = true;
    for (const PipelinedStatement &statement : statements) {
        const int count = statement.values ? static_cast<int>(statement.values->size()) : 0;
        sent = sent
               && PQsendQueryParams(connection, statement.sql, count, nullptr,
                                    statement.values ? statement.values->data() : nullptr, nullptr, nullptr, 0)
                      == 1;
    }
    sent = sent && PQpipelineSync(connection) == 1;
    // Each statement's result, a null after each, then the sync point.
    std::vector<PGresult *> results;
    int nullsInARow = 0;
    while (sent && nullsInARow < 2) {
        PGresult *result = PQgetResult(connection);
        if (!result) {
            if (PQstatus(connection) != CONNECTION_OK)
                break;
            ++nullsInARow;
            continue;
        }
        nullsInARow = 0;
        if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            break;
        }
        results.push_back(result);
    }
    PQexitPipelineMode(connection);
    return results;
}

} // namespace morvane::backend
