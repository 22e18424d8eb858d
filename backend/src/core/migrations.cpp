#include "core/migrations.h"

#include "core/pg.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace morvane::backend {

namespace {
std::vector<std::filesystem::path> sqlFiles(const std::filesystem::path &dir)
{
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(dir))
        return files;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".sql")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}
} // namespace

void applyMigrations(PGconn *connection, const std::filesystem::path &sqlDir)
{
    pgCommand(connection,
              "set client_min_messages = warning; create schema if not exists local; "
              "create table if not exists local.schema_migrations (name text primary key, applied_at timestamptz not null default now())");
    std::vector<std::pair<std::string, std::filesystem::path>> ordered;
    for (const auto &file : sqlFiles(sqlDir / "local"))
        ordered.emplace_back("local/" + file.filename().string(), file);
    for (const auto &file : sqlFiles(sqlDir))
        ordered.emplace_back(file.filename().string(), file);
    for (const auto &[name, file] : ordered) {
        const PgResult done = pgExec(connection, "select 1 from local.schema_migrations where name = $1", {name});
        if (PQntuples(done.get()) == 1)
            continue;
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        PgTransaction tx(connection);
        try {
            pgCommand(connection, text.str());
        } catch (const PgError &error) {
            throw PgError(error.sqlState(), name + ": " + error.what());
        }
        pgExec(connection, "insert into local.schema_migrations (name) values ($1)", {name});
        tx.commit();
    }
}

} // namespace morvane::backend
