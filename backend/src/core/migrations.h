#pragma once

#include <libpq-fe.h>

#include <filesystem>

namespace morvane::backend {

// Applies <sqlDir>/local/*.sql, then <sqlDir>/*.sql, in name order, each once and in its own
// transaction, recording it in local.schema_migrations. Throws on the first failing file.
void applyMigrations(PGconn *connection, const std::filesystem::path &sqlDir);

} // namespace morvane::backend
