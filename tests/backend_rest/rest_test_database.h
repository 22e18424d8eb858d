#pragma once

#include <libpq-fe.h>

#include <string>

namespace morvane::test {

// The database owner's connection info: MORVANE_REST_TEST_CONNINFO when set, else
// MORVANE_BACKEND_PG_CONNINFO from the env file the backend fixture names.
std::string restTestConninfo();

// Runs a statement as the connection's user and returns the first value (empty when none);
// throws std::runtime_error with the server's message on failure.
std::string execOrThrow(PGconn *connection, const std::string &sql);

} // namespace morvane::test
