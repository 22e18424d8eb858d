/*
 * Finds the connection string for the REST tests and runs single statements over libpq, turning
 * failures into exceptions so that callers need no status checks.
 */
#include "rest_test_database.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace morvane::test {

std::string restTestConninfo()
{
    // A variable set to an empty string counts as unset and falls through to the env file.
    if (const char *direct = std::getenv("MORVANE_REST_TEST_CONNINFO"); direct && *direct)
        return direct;
    const char *envFile = std::getenv("MORVANE_BACKEND_ENV");
    if (!envFile)
        throw std::runtime_error("neither MORVANE_REST_TEST_CONNINFO nor MORVANE_BACKEND_ENV is set");
    std::ifstream in(envFile);
    if (!in)
        throw std::runtime_error(std::string("cannot read ") + envFile);
    const std::string key = "MORVANE_BACKEND_PG_CONNINFO=";
    for (std::string line; std::getline(in, line);) {
        // Matches only at column 0, so indented or commented-out assignments are skipped; the
        // first match wins.
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        // Strips one matching pair: 'a b' gives a b, while a lone quote fails the size check and
        // stays.
        if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    throw std::runtime_error(std::string("no MORVANE_BACKEND_PG_CONNINFO in ") + envFile);
}

std::string execOrThrow(PGconn *connection, const std::string &sql)
{
    PGresult *result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // Copied before PQclear, which frees the memory the message points into.
        const std::string message = PQresultErrorMessage(result);
        PQclear(result);
        throw std::runtime_error(message + " in: " + sql.substr(0, 200));
    }
    std::string value;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && PQnfields(result) > 0 && !PQgetisnull(result, 0, 0))
        value = PQgetvalue(result, 0, 0);
    PQclear(result);
    return value;
}

} // namespace morvane::test
