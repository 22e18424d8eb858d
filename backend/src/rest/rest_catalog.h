#pragma once

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane::backend::rest {

struct CatalogColumn
{
    std::string name;
    std::string type;       // as the catalogue spells it (regtype text)
    bool hasDefault = false;
};

struct CatalogForeignKey
{
    std::string name;
    std::string table;
    std::vector<std::string> columns;
    std::string referencedTable;
    std::vector<std::string> referencedColumns;
};

struct CatalogRelation
{
    std::string name;
    std::vector<CatalogColumn> columns;
    std::vector<std::string> primaryKey;
    std::vector<std::vector<std::string>> uniqueKeys; // primary key included
    bool selectable = true;                           // false for a bare composite type

    const CatalogColumn *column(const std::string &columnName) const;
    bool isUnique(const std::vector<std::string> &columnSet) const;
};

struct CatalogFunction
{
    std::string name;
    std::vector<CatalogColumn> arguments;     // input arguments in order; hasDefault per argument
    std::vector<CatalogColumn> outColumns;    // OUT / TABLE columns, when declared
    std::string returnType;
    std::string returnRelation;               // a schema-public table or view when the function returns its rows
    bool returnsSet = false;
    bool returnsVoid = false;
    bool returnsComposite = false;
};

// What the REST layer may name in schema public: tables, views, their keys, functions.
struct Catalog
{
    std::map<std::string, CatalogRelation> relations;
    std::vector<CatalogForeignKey> foreignKeys;
    std::multimap<std::string, CatalogFunction> functions;

    const CatalogRelation *relation(const std::string &name) const;
};

// The catalogue of this connection, loaded on first use and kept until invalidated.
// loaded tells whether it was read from the database just now (a miss after that is real).
std::shared_ptr<const Catalog> catalogFor(PGconn *connection, bool *loaded = nullptr);
// Whether catalogFor would answer without reading the database.
bool catalogCached(PGconn *connection);
void invalidateCatalog(PGconn *connection);

} // namespace morvane::backend::rest
