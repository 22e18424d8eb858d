#pragma once

#include <libpq-fe.h>

#include <initializer_list>
#include <optional>
#include <vector>

namespace morvane::backend {

// One statement of a pipeline: its text and its text parameters (none when null). A statement
// marked `prepared` is kept prepared on its connection (see pgPipelined).
struct PipelinedStatement
{
    const char *sql;
    const std::vector<const char *> *values = nullptr;
    bool prepared = false;
};

// Sends the statements together and answers their results in order, one per statement, in one
// round trip; the caller clears them. A statement after a failed one is skipped
// (PGRES_PIPELINE_ABORTED). Fewer results than statements: the connection broke, and the pool then
// drops it. Nullopt when the connection could not enter pipeline mode: the caller then sends them
// one by one.
// A `prepared` statement is parsed once per connection and its text kept with its name (a bounded
// number per connection): the database then skips parsing, rewriting with the row policies and,
// once its plan settles, planning, on every later request with the same text.
std::optional<std::vector<PGresult *>> pgPipelined(PGconn *connection, std::initializer_list<PipelinedStatement> statements);

// The connection is about to be closed: its prepared statements go with it.
void pgForgetPrepared(PGconn *connection);

} // namespace morvane::backend
