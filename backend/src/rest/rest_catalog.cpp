/*
 * Reads what schema public holds from PostgreSQL's system catalogues into one Catalog and keeps it
 * for each connection. catalogFor first looks in a process-wide map under a mutex, and on a miss
 * runs loadCatalog's four queries with the mutex released, then stores the outcome. An entry
 * counts as long as the connection still has the backend pid it was loaded under. Callers hold the
 * Catalog through a shared_ptr, so dropping an entry never takes it away from a request still
 * using it.
 */
#include "rest/rest_catalog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace morvane::backend::rest {

namespace {

// One row per live user column, in attnum order, so the columns vector follows the table's own
// order. Identity and generated columns count as having a default. A relation with no columns
// gives no row and so stays out of the catalogue.
const char *const kColumnsSql = R"SQL(
SELECT c.relname, c.relkind = 'c', a.attname, a.atttypid::regtype::text,
       a.atthasdef OR a.attidentity <> '' OR a.attgenerated <> ''
FROM pg_catalog.pg_class c
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
WHERE n.nspname = 'public' AND c.relkind IN ('r', 'v', 'm', 'f', 'p', 'c')
ORDER BY c.relname, a.attnum
)SQL";

// Takes the unique indexes that hold for the whole table on plain columns: a partial index has a
// predicate, and an expression shows up as 0 in indkey. WITH ORDINALITY keeps the index's column
// order.
const char *const kKeysSql = R"SQL(
SELECT c.relname, i.indisprimary,
       array_to_json(ARRAY(SELECT a.attname FROM unnest(i.indkey::int2[]) WITH ORDINALITY k(num, ord)
                           JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.num
                           ORDER BY k.ord))::text
FROM pg_catalog.pg_index i
JOIN pg_catalog.pg_class c ON c.oid = i.indrelid
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
WHERE n.nspname = 'public' AND i.indisunique AND i.indpred IS NULL AND NOT (0 = ANY (i.indkey::int2[]))
)SQL";

// conkey and confkey are parallel arrays, and both are ordered by position, so columns[i]
// references referencedColumns[i]. Joins are built on that pairing.
const char *const kForeignKeysSql = R"SQL(
SELECT con.conname, c.relname,
       array_to_json(ARRAY(SELECT a.attname FROM unnest(con.conkey) WITH ORDINALITY k(num, ord)
                           JOIN pg_catalog.pg_attribute a ON a.attrelid = con.conrelid AND a.attnum = k.num
                           ORDER BY k.ord))::text,
       fc.relname,
       array_to_json(ARRAY(SELECT a.attname FROM unnest(con.confkey) WITH ORDINALITY k(num, ord)
                           JOIN pg_catalog.pg_attribute a ON a.attrelid = con.confrelid AND a.attnum = k.num
                           ORDER BY k.ord))::text
FROM pg_catalog.pg_constraint con
JOIN pg_catalog.pg_class c ON c.oid = con.conrelid
JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
JOIN pg_catalog.pg_class fc ON fc.oid = con.confrelid
JOIN pg_catalog.pg_namespace fn ON fn.oid = fc.relnamespace
WHERE con.contype = 'f' AND n.nspname = 'public' AND fn.nspname = 'public'
ORDER BY con.conname
)SQL";

// proallargtypes and proargmodes are null when a function has input arguments alone, hence the
// fallbacks to proargtypes and an empty list. prokind 'f' leaves out aggregates, window functions
// and procedures.
const char *const kFunctionsSql = R"SQL(
SELECT p.proname, p.proretset, p.prorettype::regtype::text, t.typtype,
       coalesce((SELECT rc.relname FROM pg_catalog.pg_class rc
                 JOIN pg_catalog.pg_namespace rn ON rn.oid = rc.relnamespace
                 WHERE rc.oid = t.typrelid AND rn.nspname = 'public'), ''),
       p.pronargdefaults,
       coalesce(array_to_json(p.proargnames)::text, '[]'),
       coalesce(array_to_json(p.proargmodes)::text, '[]'),
       array_to_json(coalesce(p.proallargtypes, p.proargtypes::oid[])::regtype[]::text[])::text
FROM pg_catalog.pg_proc p
JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace
JOIN pg_catalog.pg_type t ON t.oid = p.prorettype
WHERE n.nspname = 'public' AND p.prokind = 'f'
)SQL";

// Clears the result on every way out of loadCatalog, a throw from a later query included. Must not
// be copied, or the same result would be cleared twice.
struct ResultGuard
{
    PGresult *result;
    ~ResultGuard() { PQclear(result); }
};

// The caller owns the result returned. On failure the message is copied first, because its text
// belongs to the result being cleared.
PGresult *runCatalogQuery(PGconn *connection, const char *sql)
{
    PGresult *result = PQexecParams(connection, sql, 0, nullptr, nullptr, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        std::string message = PQresultErrorMessage(result);
        PQclear(result);
        throw std::runtime_error("catalogue query failed: " + message);
    }
    return result;
}

// An item that is not a string, such as null, becomes an empty string instead of being skipped, so
// names, modes and types stay aligned by index.
std::vector<std::string> textArray(const char *json)
{
    std::vector<std::string> values;
    for (const auto &item : nlohmann::json::parse(json))
        values.push_back(item.is_string() ? item.get<std::string>() : std::string());
    return values;
}

// Columns come first, because keys attach to relations that the first query has created. A failed
// query throws, and the partly filled catalogue is dropped.
std::shared_ptr<Catalog> loadCatalog(PGconn *connection)
{
    auto catalog = std::make_shared<Catalog>();

    ResultGuard columns{runCatalogQuery(connection, kColumnsSql)};
    for (int row = 0; row < PQntuples(columns.result); ++row) {
        CatalogRelation &relation = catalog->relations[PQgetvalue(columns.result, row, 0)];
        relation.name = PQgetvalue(columns.result, row, 0);
        // Composite types are kept for the columns they describe, but cannot be read from like a
        // table.
        relation.selectable = PQgetvalue(columns.result, row, 1)[0] != 't';
        relation.columns.push_back({PQgetvalue(columns.result, row, 2), PQgetvalue(columns.result, row, 3),
                                    PQgetvalue(columns.result, row, 4)[0] == 't'});
    }

    ResultGuard keys{runCatalogQuery(connection, kKeysSql)};
    for (int row = 0; row < PQntuples(keys.result); ++row) {
        auto found = catalog->relations.find(PQgetvalue(keys.result, row, 0));
        if (found == catalog->relations.end())
            continue;
        std::vector<std::string> keyColumns = textArray(PQgetvalue(keys.result, row, 2));
        // Copied for the primary key before the move below empties the list; uniqueKeys gets every
        // key, the primary one too.
        if (PQgetvalue(keys.result, row, 1)[0] == 't')
            found->second.primaryKey = keyColumns;
        found->second.uniqueKeys.push_back(std::move(keyColumns));
    }

    ResultGuard foreignKeys{runCatalogQuery(connection, kForeignKeysSql)};
    for (int row = 0; row < PQntuples(foreignKeys.result); ++row) {
        catalog->foreignKeys.push_back({PQgetvalue(foreignKeys.result, row, 0), PQgetvalue(foreignKeys.result, row, 1),
                                        textArray(PQgetvalue(foreignKeys.result, row, 2)),
                                        PQgetvalue(foreignKeys.result, row, 3),
                                        textArray(PQgetvalue(foreignKeys.result, row, 4))});
    }

    ResultGuard functions{runCatalogQuery(connection, kFunctionsSql)};
    for (int row = 0; row < PQntuples(functions.result); ++row) {
        CatalogFunction function;
        function.name = PQgetvalue(functions.result, row, 0);
        function.returnsSet = PQgetvalue(functions.result, row, 1)[0] == 't';
        function.returnType = PQgetvalue(functions.result, row, 2);
        const char typeKind = PQgetvalue(functions.result, row, 3)[0];
        function.returnRelation = PQgetvalue(functions.result, row, 4);
        function.returnsVoid = function.returnType == "void";
        const int defaults = std::atoi(PQgetvalue(functions.result, row, 5));
        const std::vector<std::string> names = textArray(PQgetvalue(functions.result, row, 6));
        const std::vector<std::string> modes = textArray(PQgetvalue(functions.result, row, 7));
        const std::vector<std::string> types = textArray(PQgetvalue(functions.result, row, 8));
        for (std::size_t index = 0; index < types.size(); ++index) {
            // Without modes every argument is an input. For f(a int, OUT b text) the modes are i
            // and o, so a goes to arguments and b to outColumns; an INOUT argument goes to both.
            const std::string mode = index < modes.size() ? modes[index] : std::string("i");
            const std::string name = index < names.size() ? names[index] : std::string();
            if (mode == "i" || mode == "b" || mode == "v")
                function.arguments.push_back({name, types[index], false});
            if (mode == "o" || mode == "b" || mode == "t")
                function.outColumns.push_back({name, types[index], false});
        }
        // PostgreSQL allows defaults on trailing input arguments, so the count is applied from the
        // end: with arguments a, b, c and two defaults, c is marked first, then b.
        for (int index = 0; index < defaults && index < static_cast<int>(function.arguments.size()); ++index)
            function.arguments[function.arguments.size() - 1 - index].hasDefault = true;
        // A record without declared columns is not treated as composite, as nothing tells which
        // columns it has.
        function.returnsComposite = typeKind == 'c' || (function.returnType == "record" && !function.outColumns.empty());
        catalog->functions.emplace(function.name, std::move(function));
    }
    return catalog;
}

// The pid tells server sessions apart: a PGconn address can be reused or its connection reset, and
// the old catalogue must not answer then.
struct CacheEntry
{
    int backendPid = 0;
    std::shared_ptr<const Catalog> catalog;
};

std::mutex g_cacheMutex;
std::map<PGconn *, CacheEntry> g_cache;

} // namespace

const CatalogColumn *CatalogRelation::column(const std::string &columnName) const
{
    for (const CatalogColumn &candidate : columns) {
        if (candidate.name == columnName)
            return &candidate;
    }
    return nullptr;
}

// Compares as sets: (b, a) matches a key on (a, b), but a list with a column more or fewer than
// the key does not. Sorting works on copies.
bool CatalogRelation::isUnique(const std::vector<std::string> &columnSet) const
{
    std::vector<std::string> wanted = columnSet;
    std::sort(wanted.begin(), wanted.end());
    for (std::vector<std::string> key : uniqueKeys) {
        std::sort(key.begin(), key.end());
        if (key == wanted)
            return true;
    }
    return false;
}

const CatalogRelation *Catalog::relation(const std::string &name) const
{
    const auto found = relations.find(name);
    return found == relations.end() ? nullptr : &found->second;
}

std::shared_ptr<const Catalog> catalogFor(PGconn *connection, bool *loaded)
{
    if (loaded)
        *loaded = false;
    const int backendPid = PQbackendPID(connection);
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        const auto found = g_cache.find(connection);
        if (found != g_cache.end() && found->second.backendPid == backendPid)
            return found->second.catalog;
    }
    // Loaded without the lock, so that slow queries on one connection do not hold up the others.
    // If loading throws, the cache is unchanged and loaded stays false.
    std::shared_ptr<const Catalog> catalog = loadCatalog(connection);
    if (loaded)
        *loaded = true;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    // Connections come and go with the pool; a bounded cache never outgrows it.
    if (g_cache.size() > 256)
        g_cache.clear();
    g_cache[connection] = {backendPid, catalog};
    return catalog;
}

// Applies the same pid test as catalogFor, so the two agree on what counts as cached.
bool catalogCached(PGconn *connection)
{
    const int backendPid = PQbackendPID(connection);
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    const auto found = g_cache.find(connection);
    return found != g_cache.end() && found->second.backendPid == backendPid;
}

void invalidateCatalog(PGconn *connection)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.erase(connection);
}

} // namespace morvane::backend::rest
