/*
 * Turns a PostgREST-style request into one SQL statement, runs it over libpq and shapes the JSON
 * answer. handleRest calls translate, which gets the catalogue and lets a Translator resolve the
 * request's names into a tree of Nodes and write SQL with bound parameters from it. The caller's
 * transaction opening is sent as late as possible, so that it can share a round trip with the
 * statement and COMMIT; OpeningState records whether it went and how it ended. Refusals travel as
 * RestError up to translate, which reloads a cached catalogue once when a name was not found in
 * it.
 */
#include "rest/rest_handler.h"

#include "core/pg_pipeline.h"
#include "rest/rest_catalog.h"
#include "rest/rest_query.h"
#include "rest/rest_requests.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

namespace morvane::backend {

using namespace rest;

namespace {

const char *const kJsonType = "application/json; charset=utf-8";
const char *const kObjectType = "application/vnd.pgrst.object+json; charset=utf-8";

// Identifiers cannot be bound as parameters, so names from requests and the catalogue pass through
// here. An embedded quote is doubled: a"b becomes "a""b".
std::string quoteIdent(const std::string &name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string joined(const std::vector<std::string> &parts, const std::string &separator)
{
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index)
        result += (index ? separator : std::string()) + parts[index];
    return result;
}

// A PostgreSQL array literal: every element double-quoted, so commas, braces and quotes stay data.
bool isDigits(const std::string &text)
{
    // Empty text passes as well, so the caller has to check the length itself.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string arrayLiteral(const std::vector<std::string> &values)
{
    // The values a,b and c"d give {"a,b","c\"d"}. No values give {}, and = ANY over an empty array
    // matches no row.
    std::string literal = "{";
    for (std::size_t index = 0; index < values.size(); ++index) {
        literal += index ? ",\"" : "\"";
        for (const char c : values[index]) {
            if (c == '"' || c == '\\')
                literal += '\\';
            literal += c;
        }
        literal += '"';
    }
    return literal + "}";
}

// Maps an SQLSTATE to an HTTP status. Exact codes are tested before their class prefixes, and the
// order matters: 53400 answers 500 while the rest of class 53 answers 503, 25006 answers 405 while
// the rest of class 25 answers 500, and P0001 answers 400 while the rest of P0 answers 500. Codes
// not listed answer 400.
int statusForSqlState(const std::string &code, bool authenticated)
{
    auto starts = [&](const char *prefix) { return code.rfind(prefix, 0) == 0; };
    if (code == "42501")
        return authenticated ? 403 : 401;
    if (code == "23503" || code == "23505")
        return 409;
    if (code == "25006")
        return 405;
    if (code == "P0001" || code == "22P02")
        return 400;
    if (code == "42883" || code == "42P01")
        return 404;
    if (code == "42P17" || code == "53400")
        return 500;
    if (starts("08") || starts("53"))
        return 503;
    if (starts("0L") || starts("0P") || starts("28"))
        return 403;
    // Lets a database function choose the status itself: PT402 answers 402. The length test leaves
    // exactly three digits for stoi.
    if (starts("PT") && code.size() == 5 && isDigits(code.substr(2)))
        return std::stoi(code.substr(2));
    for (const char *prefix : {"09", "25", "2D", "38", "39", "3B", "40", "54", "55", "57", "58", "F0", "HV", "P0", "XX"}) {
        if (starts(prefix))
            return 500;
    }
    return 400;
}

// Values bound to one statement. A value's position is its placeholder number, so entries must not
// be removed or reordered once SQL text has been written with them.
struct Params
{
    std::vector<std::string> values;
    // The third value added returns $3. The returned text may be used several times in the
    // statement, and each use reads the same value.
    std::string add(std::string value)
    {
        values.push_back(std::move(value));
        return "$" + std::to_string(values.size());
    }
};


// One level of the response tree: the root resource or an embedded relation.
struct Node
{
    const CatalogRelation *relation = nullptr;   // null for a function result that is not a table
    std::vector<CatalogColumn> resultColumns;     // columns of such a function result
    std::string label;                            // table name for messages
    // Prefix of every column reference in this node's SQL; subqueries that read the node's
    // relation declare the same alias, so a condition's text fits each of them.
    std::string sqlAlias;
    std::vector<SelectItem> select;
    std::vector<Condition> filters;
    std::vector<OrderTerm> order;
    std::optional<long long> limit;
    std::optional<long long> offset;

    // The name under which the parent finds this child in dotted query names such as orders.limit;
    // empty for the root.
    std::string key;
    // Decides the JSON shape: one object or null when set, else an array.
    bool toOne = false;
    // Drops parent rows that have no matching child.
    bool inner = false;
    // Set by a null test on the embed's name: true keeps parents with a match, false keeps those
    // without. When set, it takes precedence over inner.
    std::optional<bool> mustExist;
    // Points into the Catalog, which therefore has to outlive the tree.
    const CatalogForeignKey *foreignKey = nullptr;
    bool keyOnParent = false;                     // many-to-one: the parent holds the referencing columns
    std::vector<std::unique_ptr<Node>> children;  // one per embed item, in select order

    // An empty string means that the conditions were built and there are none; an unset value
    // means that they were not built yet.
    std::optional<std::string> whereCache;

    // Checks against the relation when there is one, otherwise against the declared columns of the
    // function result.
    bool hasColumn(const std::string &name) const
    {
        if (relation)
            return relation->column(name) != nullptr;
        return std::any_of(resultColumns.begin(), resultColumns.end(),
                           [&](const CatalogColumn &column) { return column.name == name; });
    }
};

// Thrown once the request's opening failed: nothing more is sent, and the caller reads why from
// the opening's result.
struct OpeningFailed
{
};

// The request's opening, until it is sent (with BEGIN), and then its result.
struct OpeningState
{
    // Null when the request brings no opening, and then BEGIN is not sent from here either.
    const RestOpening *opening = nullptr;
    // Set as soon as sending is attempted, so a failed opening is not sent a second time.
    bool begun = false;
    std::shared_ptr<PGresult> result;
    bool pending() const { return opening && !begun; }
};

// libpq reports a null result as a fatal error, so a null pointer counts as failed here.
bool succeeded(const PGresult *result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Keeps the outcome of BEGIN and the opening, the first two of `results` (cleared here): the
// first failure, else the opening's result. False when either failed or did not come.
bool keepOpening(PGconn *connection, OpeningState &state, std::vector<PGresult *> &results)
{
    PGresult *begin = results.size() > 0 ? results[0] : nullptr;
    PGresult *opening = results.size() > 1 ? results[1] : nullptr;
    // Takes the first two pointers out of the vector, as this function now owns them. What is
    // left, the statement's result and COMMIT's, stays with the caller, which then finds them at
    // index 0 and 1.
    results.erase(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, results.size())));
    // If BEGIN failed, its result says why and the opening's is dropped. If BEGIN worked but no
    // second result came, an empty error result stands in for it.
    PGresult *kept = begin && !succeeded(begin) ? begin : opening;
    if (!kept)
        kept = PQmakeEmptyPGresult(connection, PGRES_FATAL_ERROR);
    if (begin && begin != kept)
        PQclear(begin);
    if (opening && opening != kept)
        PQclear(opening);
    // PQclear as the deleter lets the response share the result and free it with the last holder.
    state.result = std::shared_ptr<PGresult>(kept, PQclear);
    return begin && opening && succeeded(begin) && succeeded(opening);
}

// The pointers refer to the strings inside the opening, so it must stay alive and unchanged until
// they have been sent.
std::vector<const char *> openingValues(const RestOpening &opening)
{
    std::vector<const char *> values;
    values.reserve(opening.values.size());
    for (const std::string &value : opening.values)
        values.push_back(value.c_str());
    return values;
}

// Sends BEGIN and the opening, in one round trip, unless they went already; OpeningFailed when
// either failed.
void openNow(PGconn *connection, OpeningState &state)
{
    // Safe to call at any point before a statement: it does nothing when no opening was given or
    // when it went already, even if it failed then.
    if (!state.pending())
        return;
    state.begun = true;
    const std::vector<const char *> values = openingValues(*state.opening);
    auto pipelined = pgPipelined(connection, {{"BEGIN"}, {state.opening->sql.c_str(), &values, true}});
    std::vector<PGresult *> results;
    if (pipelined) {
        results = std::move(*pipelined);
    } else {
        // Without a pipeline the two go one after the other. The opening is held back when BEGIN
        // failed, which leaves one result, and keepOpening keeps that one as the reason.
        results.push_back(PQexec(connection, "BEGIN"));
        if (succeeded(results.front()))
            results.push_back(PQexecParams(connection, state.opening->sql.c_str(), static_cast<int>(values.size()), nullptr,
                                           values.data(), nullptr, nullptr, 0));
    }
    if (!keepOpening(connection, state, results))
        throw OpeningFailed{};
}

// The statement and COMMIT sent together (after BEGIN and the opening, when still to send),
// answered in one round trip: the statement's result, or COMMIT's when only that failed. A failed
// statement leaves COMMIT skipped and the transaction aborted, for the caller to roll back;
// `committed` says whether COMMIT went through. A failed opening leaves the rest skipped
// (OpeningFailed).
PGresult *executeAndCommit(PGconn *connection, const std::string &sql, const std::vector<const char *> &values, bool &committed,
                           OpeningState &state)
{
    committed = false;
    std::optional<std::vector<PGresult *>> pipelined;
    // With the opening still pending, all four commands go in one pipeline. keepOpening then takes
    // the first two results away, so the code further down sees the same two as when the opening
    // had gone earlier.
    if (state.pending()) {
        state.begun = true;
        const std::vector<const char *> opening = openingValues(*state.opening);
        pipelined = pgPipelined(connection, {{"BEGIN"}, {state.opening->sql.c_str(), &opening, true}, {sql.c_str(), &values, true}, {"COMMIT"}});
        if (!pipelined) {
            // The pipeline did not start, so the mark is taken back; otherwise openNow would see
            // nothing pending and the statement would run without its transaction opened.
            state.begun = false;
            openNow(connection, state);
        } else if (!keepOpening(connection, state, *pipelined)) {
            // The statement and COMMIT behind a failed opening still have results, and these
            // belong to this function.
            for (PGresult *skipped : *pipelined)
                PQclear(skipped);
            throw OpeningFailed{};
        }
    }
    if (!pipelined)
        pipelined = pgPipelined(connection, {{sql.c_str(), &values, true}, {"COMMIT"}});
    // Last resort without any pipeline: the statement runs alone and committed stays false, which
    // tells the caller that COMMIT did not go with it.
    if (!pipelined)
        return PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                            nullptr, 0);
    std::vector<PGresult *> &results = *pipelined;
    PGresult *statement = results.empty() ? PQmakeEmptyPGresult(connection, PGRES_FATAL_ERROR) : results[0];
    const ExecStatusType status = PQresultStatus(statement);
    const bool statementDone = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    committed = statementDone && results.size() == 2 && PQresultStatus(results[1]) == PGRES_COMMAND_OK;
    // The rows of a statement whose COMMIT failed must not be reported as an answer. They are
    // dropped, and COMMIT's own result is returned so that execute raises its error, for instance
    // from a constraint checked at commit.
    if (statementDone && !committed) {
        PQclear(statement);
        statement = results.size() == 2 ? results[1] : PQmakeEmptyPGresult(connection, PGRES_FATAL_ERROR);
    } else if (results.size() == 2) {
        PQclear(results[1]);
    }
    return statement;
}

// Headers are looked up in lower case, so the map has to hold lower-case names.
Preferences preferencesOf(const std::map<std::string, std::string> &headers)
{
    const auto found = headers.find("prefer");
    return found == headers.end() ? Preferences() : readPreferences(found->second);
}

// Serves a single request. The parameters, the alias counter and the target alias build up while
// the SQL is written, so a second attempt needs a new object. The connection, catalogue, request,
// committed flag and opening are held by reference or pointer and must outlive it. Refusals and
// database errors leave run as RestError.
class Translator
{
public:
    Translator(PGconn *connection, const Catalog &catalog, const RestRequest &request, bool authenticated, bool &committed,
               OpeningState &opening)
        : m_connection(connection), m_catalog(catalog), m_request(request), m_authenticated(authenticated),
          m_preferences(preferencesOf(request.headers)), m_committed(committed), m_opening(opening)
    {
        // Matches anywhere in the header, so the object type counts among several accepted types
        // too.
        const auto accept = request.headers.find("accept");
        m_singleObject = accept != request.headers.end()
                         && accept->second.find("application/vnd.pgrst.object+json") != std::string::npos;
    }

    RestResponse run()
    {
        const std::string &path = m_request.path;
        // Takes rpc/ followed by exactly one name. Both rpc/ alone and rpc/a/b fall through to the
        // next check, where the slash makes them a 404.
        if (path.rfind("rpc/", 0) == 0 && path.find('/', 4) == std::string::npos && path.size() > 4)
            return runFunction(path.substr(4));
        if (path.empty() || path.find('/') != std::string::npos)
            throw RestError(404, "PGRST125", "Invalid path specified in request URL");
        const std::string &method = m_request.method;
        // The table is resolved before the method is judged, so an unknown table answers 404
        // whatever the method.
        const CatalogRelation &table = lookupTable(path);
        if (method == "GET" || method == "HEAD")
            return runRead(table);
        if (method == "POST")
            return runInsert(table);
        if (method == "PATCH")
            return runUpdate(table);
        if (method == "DELETE")
            return runDelete(table);
        throw RestError(405, "PGRST117", "Unsupported HTTP method: " + method);
    }

private:
    // A composite type is answered like a table that does not exist. catalogMiss lets translate
    // look again in a fresh catalogue, as the table may have been created since the last load.
    const CatalogRelation &lookupTable(const std::string &name)
    {
        const CatalogRelation *relation = m_catalog.relation(name);
        if (!relation || !relation->selectable) {
            RestError error(404, "PGRST205", "Could not find the table 'public." + name + "' in the schema cache");
            error.catalogMiss = true;
            throw error;
        }
        return *relation;
    }

    // Also flagged as a catalogue miss, so a column added since the load is found on the second
    // attempt.
    [[noreturn]] void unknownColumn(const Node &node, const std::string &column) const
    {
        RestError error(400, "42703", "column " + node.label + "." + column + " does not exist");
        error.catalogMiss = true;
        throw error;
    }

    // Numbers run through the whole statement, so one table embedded twice, or inside itself,
    // still has a distinct alias each time.
    std::string nextAlias() { return "_t" + std::to_string(m_aliasCounter++); }

    // ----- building the tree from select= and the query parameters

    std::unique_ptr<Node> makeRoot(const CatalogRelation *relation, std::vector<CatalogColumn> resultColumns,
                                   const std::string &label)
    {
        auto root = std::make_unique<Node>();
        root->relation = relation;
        root->resultColumns = std::move(resultColumns);
        root->label = label;
        // Taken before the children are resolved, so in a fresh Translator the root is _t0 and
        // embeds follow as _t1, _t2 and so on.
        root->sqlAlias = nextAlias();
        // Without select= every column is read; if it is given more than once, the last one
        // counts.
        std::string selectText = "*";
        for (const auto &[name, value] : m_request.query) {
            if (name == "select")
                selectText = value;
        }
        root->select = parseSelect(selectText);
        resolveSelect(*root);
        return root;
    }

    // Checks each named column and resolves each embed, which in turn resolves its own select
    // list, down the whole tree. Children are added in select order, and selectListSql relies on
    // that to pair them with their items again.
    void resolveSelect(Node &node)
    {
        for (const SelectItem &item : node.select) {
            if (item.kind == SelectItem::Kind::Column && !node.hasColumn(item.name))
                unknownColumn(node, item.name);
            if (item.kind == SelectItem::Kind::Embed)
                node.children.push_back(resolveEmbed(node, item));
        }
    }

    std::unique_ptr<Node> resolveEmbed(const Node &parent, const SelectItem &item)
    {
        const CatalogRelation *target = m_catalog.relation(item.name);
        // The flag beside each key says whether the parent holds the referencing columns; it
        // becomes the child's keyOnParent.
        std::vector<std::pair<const CatalogForeignKey *, bool>> candidates;
        if (parent.relation && target) {
            for (const CatalogForeignKey &foreignKey : m_catalog.foreignKeys) {
                // Every hint must fit the key, either as the constraint's name or as the sole
                // column of a one-column key. A key over several columns can therefore be picked
                // by its constraint name alone.
                const bool hinted = item.hints.empty()
                                    || std::all_of(item.hints.begin(), item.hints.end(), [&](const std::string &hint) {
                                           return hint == foreignKey.name
                                                  || (foreignKey.columns.size() == 1 && foreignKey.columns[0] == hint);
                                       });
                if (!hinted)
                    continue;
                // Both directions are tested for each key. A table that references itself matches
                // both, so embedding it in itself gives two candidates for one key and ends in the
                // ambiguity answer below.
                if (foreignKey.table == parent.relation->name && foreignKey.referencedTable == target->name)
                    candidates.push_back({&foreignKey, true});
                if (foreignKey.table == target->name && foreignKey.referencedTable == parent.relation->name)
                    candidates.push_back({&foreignKey, false});
            }
        }
        // A function result without a known relation gets here too, since there are no foreign
        // keys to search for it.
        if (candidates.empty()) {
            const std::string parentName = parent.label;
            RestError error(400, "PGRST200",
                            "Could not find a relationship between '" + parentName + "' and '" + item.name
                                + "' in the schema cache",
                            "Searched for a foreign key relationship between '" + parentName + "' and '" + item.name
                                + "' in the schema 'public', but no matches were found.");
            error.catalogMiss = true;
            throw error;
        }
        // More than one path is answered with 300 and the constraint names to choose from. It is
        // not marked as a catalogue miss, because a reload is no cure for ambiguity.
        if (candidates.size() > 1) {
            nlohmann::json details = nlohmann::json::array();
            std::vector<std::string> options;
            for (const auto &[foreignKey, keyOnParent] : candidates) {
                details.push_back({{"cardinality", keyOnParent ? "many-to-one" : "one-to-many"},
                                   {"embedding", parent.label + " with " + item.name},
                                   {"relationship", foreignKey->name}});
                options.push_back("'" + item.name + "!" + foreignKey->name + "'");
            }
            throw RestError(300, "PGRST201",
                            "Could not embed because more than one relationship was found for '" + parent.label
                                + "' and '" + item.name + "'",
                            details, "Try changing '" + item.name + "' to one of the following: " + joined(options, ", ")
                                         + ". Find the desired relationship in the 'details' key.");
        }
        auto child = std::make_unique<Node>();
        child->relation = target;
        child->label = target->name;
        child->sqlAlias = nextAlias();
        child->select = item.children;
        // An embed written with an empty list reads all columns of its target.
        if (child->select.empty())
            child->select.push_back({SelectItem::Kind::Star, "*", {}, {}, false, {}});
        child->key = item.key();
        child->inner = item.inner;
        child->foreignKey = candidates[0].first;
        child->keyOnParent = candidates[0].second;
        // A reference from the parent hits a unique key, so it finds one row at most. In the other
        // direction there is at most one row when the referencing columns are unique themselves,
        // as with a profile whose user_id is unique.
        child->toOne = child->keyOnParent || target->isUnique(child->foreignKey->columns);
        resolveSelect(*child);
        return child;
    }

    // Walks the embeds by key; an empty path gives the root itself. For orders.items.price the
    // path is orders, items. If two children share a key, the later one is taken.
    Node &nodeAt(Node &root, const std::vector<std::string> &path)
    {
        Node *node = &root;
        for (const std::string &step : path) {
            Node *next = nullptr;
            for (const auto &child : node->children) {
                if (child->key == step)
                    next = child.get();
            }
            if (!next)
                throw RestError(400, "PGRST108",
                                "'" + step + "' is not an embedded resource in this request", nullptr,
                                "Verify that '" + step + "' is included in the 'select' query parameter.");
            node = next;
        }
        return *node;
    }

    // Applies filters, order and paging from the query; names listed in skip are not filters (rpc arguments).
    void applyQuery(Node &root, const std::set<std::string> &skip = {})
    {
        for (const auto &[name, value] : m_request.query) {
            // These names are read elsewhere, by makeRoot and the write methods, and must not be
            // mistaken for column filters.
            if (name == "select" || name == "columns" || name == "on_conflict" || skip.count(name))
                continue;
            // Splits the name at its dots: the last part is the column or keyword, the parts
            // before it lead to the node. orders.limit sets the limit of the embed orders.
            std::vector<std::string> path;
            std::size_t start = 0;
            for (;;) {
                const std::size_t dot = name.find('.', start);
                path.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
                if (dot == std::string::npos)
                    break;
                start = dot + 1;
            }
            std::string last = path.back();
            path.pop_back();
            bool negatedLogic = false;
            // In orders.not.or the word not belongs to the logic operator, so it leaves the path
            // before nodeAt would look for an embed of that name.
            if ((last == "or" || last == "and") && !path.empty() && path.back() == "not") {
                path.pop_back();
                negatedLogic = true;
            }
            Node &node = nodeAt(root, path);
            if (last == "order") {
                node.order = parseOrder(value);
                for (const OrderTerm &term : node.order) {
                    if (!node.hasColumn(term.column))
                        unknownColumn(node, term.column);
                }
            } else if (last == "limit") {
                node.limit = parseNonNegative("limit", value);
            } else if (last == "offset") {
                node.offset = parseNonNegative("offset", value);
            } else if (last == "or" || last == "and") {
                node.filters.push_back(parseLogic(last == "or", negatedLogic, value));
                checkColumns(node, node.filters.back());
            } else {
                Condition condition = parseFilter(last, value);
                Node *embedded = nullptr;
                for (const auto &child : node.children) {
                    if (child->key == last)
                        embedded = child.get();
                }
                // A null test on an embed's key asks whether related rows exist, so it becomes a
                // condition on the child instead of a filter on a column.
                if (embedded && condition.op == "is" && (condition.value == "null" || condition.value == "not_null")) {
                    // is.null gives true == false, so the child must not exist; not.is.null gives
                    // true == true, so it must. is.not_null gives false == false and also asks for
                    // a match.
                    embedded->mustExist = (condition.value == "null") == condition.negated;
                    continue;
                }
                // The condition has been moved into the list, so it is checked where it now lives.
                node.filters.push_back(std::move(condition));
                checkColumns(node, node.filters.back());
            }
        }
    }

    // Descends through and/or groups to each leaf, so every column named in a filter is known
    // before any SQL is written from it.
    void checkColumns(const Node &node, const Condition &condition)
    {
        if (condition.kind == Condition::Kind::Leaf) {
            if (!node.hasColumn(condition.column))
                unknownColumn(node, condition.column);
            return;
        }
        for (const Condition &child : condition.children)
            checkColumns(node, child);
    }

    // ----- SQL

    std::string conditionSql(const Node &node, const Condition &condition, Params &params)
    {
        // Writes one condition, with groups handled recursively. Values are bound as parameters,
        // and column names are quoted and carry the node's alias.
        std::string sql;
        if (condition.kind != Condition::Kind::Leaf) {
            std::vector<std::string> parts;
            for (const Condition &child : condition.children)
                parts.push_back(conditionSql(node, child, params));
            // The parentheses hold an OR group together when it is joined with AND to other
            // conditions, and let a leading NOT cover the whole group.
            sql = "(" + joined(parts, condition.kind == Condition::Kind::Or ? " OR " : " AND ") + ")";
        } else {
            const std::string column = node.sqlAlias + "." + quoteIdent(condition.column);
            // An operator not matched below is written as an IS test. Its value picks one of a few
            // fixed texts, with IS UNKNOWN for whatever is left, so it is never copied into the
            // SQL.
            const std::string &op = condition.op;
            if (op == "eq")
                sql = column + " = " + params.add(condition.value);
            else if (op == "neq")
                sql = column + " <> " + params.add(condition.value);
            else if (op == "gt")
                sql = column + " > " + params.add(condition.value);
            else if (op == "gte")
                sql = column + " >= " + params.add(condition.value);
            else if (op == "lt")
                sql = column + " < " + params.add(condition.value);
            else if (op == "lte")
                sql = column + " <= " + params.add(condition.value);
            else if (op == "like" || op == "ilike") {
                // An asterisk stands for the SQL wildcard: ab* becomes ab%. The pattern is changed
                // on a copy and then bound like other values.
                std::string pattern = condition.value;
                std::replace(pattern.begin(), pattern.end(), '*', '%');
                sql = column + (op == "like" ? " LIKE " : " ILIKE ") + params.add(pattern);
            } else if (op == "in")
                sql = column + " = ANY (" + params.add(arrayLiteral(condition.list)) + ")";
            else if (condition.value == "null")
                sql = column + " IS NULL";
            else if (condition.value == "not_null")
                sql = column + " IS NOT NULL";
            else if (condition.value == "true")
                sql = column + " IS TRUE";
            else if (condition.value == "false")
                sql = column + " IS FALSE";
            else
                sql = column + " IS UNKNOWN";
        }
        // NOT binds more loosely than comparisons, LIKE and IS, so NOT _t0."a" = $1 negates the
        // comparison without parentheses.
        return condition.negated ? "NOT " + sql : sql;
    }

    // Pairs the key's columns by position and joins all pairs with AND, so a key over two columns
    // compares both. Which side has the referencing columns depends on keyOnParent.
    std::string joinSql(const Node &parent, const Node &child)
    {
        std::vector<std::string> parts;
        const CatalogForeignKey &foreignKey = *child.foreignKey;
        for (std::size_t index = 0; index < foreignKey.columns.size(); ++index) {
            if (child.keyOnParent)
                parts.push_back(child.sqlAlias + "." + quoteIdent(foreignKey.referencedColumns[index]) + " = "
                                + parent.sqlAlias + "." + quoteIdent(foreignKey.columns[index]));
            else
                parts.push_back(child.sqlAlias + "." + quoteIdent(foreignKey.columns[index]) + " = " + parent.sqlAlias
                                + "." + quoteIdent(foreignKey.referencedColumns[index]));
        }
        return joined(parts, " AND ");
    }

    // The node's own conditions; built once so its parameters are bound once even when used twice.
    const std::string &whereSql(Node &node, Params &params)
    {
        // The page and the total in one statement use the same text, and building it twice would
        // bind each value again under a new number. The reference returned points into the node,
        // so resetting whereCache changes what the caller sees.
        if (node.whereCache)
            return *node.whereCache;
        std::vector<std::string> parts;
        for (const Condition &condition : node.filters)
            parts.push_back(conditionSql(node, condition, params));
        for (const auto &child : node.children) {
            // An ordinary embed leaves the parent's rows alone, and its own filters then apply
            // inside embedSql. An inner one, or one tested for null, restricts the parent.
            if (!child->inner && !child->mustExist)
                continue;
            // The subquery declares the child's alias itself, so the child's cached conditions
            // work here and in embedSql alike. Those conditions are built recursively and may hold
            // further EXISTS tests for deeper embeds.
            std::string exists = "EXISTS (SELECT 1 FROM public." + quoteIdent(child->relation->name) + " "
                                 + child->sqlAlias + " WHERE " + joinSql(node, *child);
            const std::string &childWhere = whereSql(*child, params);
            if (!childWhere.empty())
                exists += " AND " + childWhere;
            exists += ")";
            // For an embed required to be absent the test is negated: only parents with no child
            // that passes the child's own filters remain.
            const bool wanted = child->mustExist.value_or(true);
            parts.push_back(wanted ? exists : "NOT " + exists);
        }
        node.whereCache = joined(parts, " AND ");
        return *node.whereCache;
    }

    std::string orderSql(const Node &node)
    {
        std::vector<std::string> parts;
        for (const OrderTerm &term : node.order) {
            // Without an explicit choice PostgreSQL's default holds: nulls come last in ascending
            // order and first in descending order.
            std::string part = node.sqlAlias + "." + quoteIdent(term.column) + (term.descending ? " DESC" : " ASC");
            if (term.nulls == OrderTerm::Nulls::First)
                part += " NULLS FIRST";
            else if (term.nulls == OrderTerm::Nulls::Last)
                part += " NULLS LAST";
            parts.push_back(part);
        }
        return parts.empty() ? std::string() : " ORDER BY " + joined(parts, ", ");
    }

    // Limit and offset are bound as text, and PostgreSQL derives their type from where they stand.
    // An offset of 0 is left out, as it skips nothing.
    std::string pagingSql(std::optional<long long> limit, std::optional<long long> offset, Params &params)
    {
        std::string sql;
        if (limit)
            sql += " LIMIT " + params.add(std::to_string(*limit));
        if (offset && *offset > 0)
            sql += " OFFSET " + params.add(std::to_string(*offset));
        return sql;
    }

    std::string selectListSql(Node &node, Params &params)
    {
        std::vector<std::string> parts;
        // Advances at embeds alone, in step with resolveSelect, which added one child for each
        // embed item.
        std::size_t childIndex = 0;
        for (const SelectItem &item : node.select) {
            if (item.kind == SelectItem::Kind::Star)
                parts.push_back(node.sqlAlias + ".*");
            else if (item.kind == SelectItem::Kind::Column)
                parts.push_back(node.sqlAlias + "." + quoteIdent(item.name) + " AS " + quoteIdent(item.key()));
            else
                parts.push_back(embedSql(node, *node.children[childIndex++], params) + " AS " + quoteIdent(item.key()));
        }
        return joined(parts, ", ");
    }

    // Writes an embed as a subquery in the parent's select list, tied to the current parent row by
    // the join condition. Nested embeds arrive through selectListSql, which calls back here.
    std::string embedSql(Node &parent, Node &child, Params &params)
    {
        // Swaps the prefix and keeps the number: _t3 becomes _e3. The wrapper needs a name of its
        // own, different from the table alias inside it.
        const std::string rowAlias = "_e" + child.sqlAlias.substr(2);
        std::string inner = "SELECT " + selectListSql(child, params) + " FROM public." + quoteIdent(child.relation->name)
                            + " " + child.sqlAlias + " WHERE " + joinSql(parent, child);
        const std::string &where = whereSql(child, params);
        if (!where.empty())
            inner += " AND " + where;
        // Gives a single object, or SQL null when no row matches. Order and paging are not applied
        // to it.
        if (child.toOne)
            return "(SELECT row_to_json(" + rowAlias + ") FROM (" + inner + ") " + rowAlias + ")";
        // An embedded list answers no more rows than a read of its own would.
        std::optional<long long> limit = child.limit;
        if (m_request.maxRows > 0 && (!limit || *limit > m_request.maxRows))
            limit = m_request.maxRows;
        inner += orderSql(child) + pagingSql(limit, child.offset, params);
        // json_agg over no rows is null, so coalesce turns it into an empty array.
        return "(SELECT coalesce(json_agg(" + rowAlias + "), '[]') FROM (" + inner + ") " + rowAlias + ")";
    }

    // ----- running

    PGresult *execute(const std::string &sql, const Params &params)
    {
        // The pointers refer to the strings in params, which stay in place until the call has
        // returned.
        std::vector<const char *> values;
        values.reserve(params.values.size());
        for (const std::string &value : params.values)
            values.push_back(value.c_str());
        // When COMMIT goes along, executeAndCommit sends the opening itself to save a round trip.
        // Otherwise it has to go now, before the statement, so that the statement runs inside the
        // transaction.
        if (!m_commitWithStatement)
            openNow(m_connection, m_opening);
        PGresult *result = m_commitWithStatement
                               ? executeAndCommit(m_connection, sql, values, m_committed, m_opening)
                               : PQexecParams(m_connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                              values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            return result;
        // These texts belong to the result, so the error copies them before PQclear.
        const char *state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const char *message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL);
        const char *hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT);
        // An error raised by libpq itself, such as a lost connection, has no SQLSTATE; XX000 makes
        // it a 500.
        const std::string code = state ? state : "XX000";
        // A not-null, check or exclusion violation details the whole refused row, secrets included.
        const bool rowInDetail = code == "23502" || code == "23514" || code == "23P01";
        RestError error(statusForSqlState(code, m_authenticated), code,
                        message ? message : PQerrorMessage(m_connection),
                        detail && !rowInDetail ? nlohmann::json(detail) : nlohmann::json(nullptr),
                        hint ? nlohmann::json(hint) : nlohmann::json(nullptr));
        PQclear(result);
        throw error;
    }

    struct ReadResult
    {
        // rows and json describe the page; total is the count without paging, set when the request
        // asked for it.
        long long rows = 0;
        std::string json;
        std::optional<long long> total;
    };

    // The SQL must give count, JSON text and optionally the total, in this order. Its outermost
    // query is an aggregate without GROUP BY, so there is one result row even when nothing
    // matched.
    ReadResult readRows(const std::string &sql, const Params &params, bool withTotal)
    {
        PGresult *result = execute(sql, params);
        ReadResult read;
        read.rows = std::stoll(PQgetvalue(result, 0, 0));
        read.json = PQgetvalue(result, 0, 1);
        if (withTotal)
            read.total = std::stoll(PQgetvalue(result, 0, 2));
        PQclear(result);
        return read;
    }

    // The window asked by Range and limit/offset together: both narrow it.
    std::pair<long long, std::optional<long long>> requestedRange(const Node &root)
    {
        // Both bounds are inclusive and count from 0: offset 20 with limit 10 gives 20 to 29, and
        // a Range of 25-40 narrows that to 25 to 29. An unset upper bound means no end.
        long long lower = root.offset.value_or(0);
        std::optional<long long> upper;
        if (root.limit)
            upper = lower + *root.limit - 1;
        const auto range = m_request.headers.find("range");
        // The Range header counts for reads alone; a function called by POST is paged by limit and
        // offset.
        if (range != m_request.headers.end() && (m_request.method == "GET" || m_request.method == "HEAD")) {
            if (const auto header = readRange(range->second)) {
                lower = std::max(lower, header->lower);
                if (header->upper)
                    upper = upper ? std::min(*upper, *header->upper) : *header->upper;
            }
        }
        // As the hosted backend's row cap: a read that does not page gets the first rows only.
        if (m_request.maxRows > 0 && (!upper || *upper - lower + 1 > m_request.maxRows))
            upper = lower + m_request.maxRows - 1;
        // An empty window always ends one below its start, so the callers' upper - lower + 1
        // yields 0 and never a negative limit. With limit 10 and a Range from 50, upper is 9 and
        // becomes 49.
        if (upper && *upper < lower - 1)
            upper = lower - 1;
        return {lower, upper};
    }

    RestResponse rowsResponse(int status, const ReadResult &read, long long offset, bool withRange)
    {
        // Shapes a page into the final answer: range header and status first, then the object or
        // array form of the body.
        RestResponse response;
        response.status = status;
        if (withRange) {
            const long long upper = offset + read.rows - 1;
            std::string range = (read.rows > 0 && read.total.value_or(1) != 0)
                                    ? std::to_string(offset) + "-" + std::to_string(upper)
                                    : std::string("*");
            range += "/" + (read.total ? std::to_string(*read.total) : std::string("*"));
            response.headers.push_back({"Content-Range", range});
            if (read.total) {
                // An offset equal to the total is still a valid empty page; one beyond it answers
                // 416, with the Content-Range header kept to show the real total.
                if (offset > *read.total) {
                    RestError error(416, "PGRST103", "Requested range not satisfiable",
                                    "An offset of " + std::to_string(offset) + " was requested, but there are only "
                                        + std::to_string(*read.total) + " rows.");
                    response.status = 416;
                    response.body = error.body();
                    response.headers.push_back({"Content-Type", kJsonType});
                    return response;
                }
                if (read.rows < *read.total && status == 200)
                    response.status = 206;
            }
        }
        if (m_singleObject) {
            // The count is that of the rows read, so none as well as several are refused. The
            // refusal is a new response and drops the headers set so far.
            if (read.rows != 1) {
                RestError error(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                                "The result contains " + std::to_string(read.rows) + " rows");
                return {406, error.body(), {{"Content-Type", kJsonType}}};
            }
            // The JSON is an array of one object, so cutting the first and last character leaves
            // the object.
            response.body = read.json.substr(1, read.json.size() - 2);
            response.headers.push_back({"Content-Type", kObjectType});
        } else {
            response.body = read.json;
            response.headers.push_back({"Content-Type", kJsonType});
        }
        // Done last, so a HEAD request gets the status and headers that the GET would have had.
        if (m_request.method == "HEAD")
            response.body.clear();
        return response;
    }

    // SELECT over a source (a table, a data-changing CTE or a function's rows) with the tree's list and filters.
    RestResponse readFrom(Node &root, const std::string &prefix, const std::string &source, bool paged, int status)
    {
        // Continues the numbering of values already bound in prefix: if the prefix uses $1 to $3,
        // the next one here is $4. m_params is emptied by the move, so prefix must be complete
        // before this call.
        Params params = std::move(m_params);
        // Rows coming back from a write, or from a function that gives one row, are not paged:
        // they start at 0 and have no upper bound.
        const auto [lower, upper] = paged ? requestedRange(root) : std::pair<long long, std::optional<long long>>{0, {}};
        std::optional<long long> limit;
        if (upper)
            limit = *upper - lower + 1;
        // Refers to the root's cached text, used below for the page and again for the total.
        const std::string &where = whereSql(root, params);
        const std::string whereClause = where.empty() ? std::string() : " WHERE " + where;
        // The rows are chosen, ordered and cut in this inner query, and the outer one turns them
        // into JSON, so count(*) outside counts the page and not the table.
        std::string inner = "SELECT " + selectListSql(root, params) + " FROM " + source + " " + root.sqlAlias
                            + whereClause + orderSql(root) + pagingSql(limit, lower, params);
        const bool withTotal = paged && m_preferences.count;
        std::string sql = prefix + "SELECT count(*), coalesce(json_agg(_t), '[]')";
        if (withTotal)
            sql += ", (SELECT count(*) FROM " + source + " " + root.sqlAlias + whereClause + ")";
        // For a table the result has the form SELECT count(*), coalesce(json_agg(_t), '[]') FROM
        // (SELECT _t0.* FROM public."items" _t0 WHERE ...) _t. The outer alias has no number and
        // so cannot clash with those of nextAlias.
        sql += " FROM (" + inner + ") _t";
        const ReadResult read = readRows(sql, params, withTotal);
        return rowsResponse(status, read, lower, paged);
    }

    RestResponse runRead(const CatalogRelation &table)
    {
        // Resolves select, filters and order completely before anything is sent, so a wrong name
        // is refused without running the statement.
        std::unique_ptr<Node> root = makeRoot(&table, {}, table.name);
        applyQuery(*root);
        // A table read is the transaction's one statement: COMMIT may go with it.
        m_commitWithStatement = m_request.commitWithRead;
        return readFrom(*root, std::string(), "public." + quoteIdent(table.name), true, 200);
    }

    nlohmann::json parseBody() const { return readBody(m_request.body); }

    // An absent parameter gives no value, which is different from an empty list: callers then take
    // the columns from the body's keys. The first columns= counts.
    std::optional<std::vector<std::string>> columnsParameter(const CatalogRelation &table)
    {
        for (const auto &[name, value] : m_request.query) {
            if (name != "columns")
                continue;
            std::vector<std::string> columns;
            for (const std::string &column : splitNames(value))
                columns.push_back(checkedBodyColumn(table, column));
            return columns;
        }
        return std::nullopt;
    }

    static std::vector<std::string> splitNames(const std::string &text) { return parseColumnList(text); }

    static std::string checkedBodyColumn(const CatalogRelation &table, const std::string &column)
    {
        // Hands the name back when the table has it, so callers can check and collect in one step.
        // A miss is retried by translate with a fresh catalogue.
        if (!table.column(column)) {
            RestError error(400, "PGRST204",
                            "Could not find the '" + column + "' column of '" + table.name + "' in the schema cache");
            error.catalogMiss = true;
            throw error;
        }
        return column;
    }

    // What a write hands back for its read-back: the select list's columns, the columns its embeds
    // join on and the key, as PostgREST does. Returning every column would need the right to read
    // every column, so a table with a column kept from its readers could not be written with a
    // named read-back.
    std::string returningList(const CatalogRelation &table, const Node &root) const
    {
        std::vector<std::string> columns;
        // Keeps the first mention of each column, since a name repeated in RETURNING would make
        // references to it in the CTE ambiguous.
        const auto add = [&columns](const std::string &column) {
            if (std::find(columns.begin(), columns.end(), column) == columns.end())
                columns.push_back(column);
        };
        for (const SelectItem &item : root.select) {
            // A star needs every column anyway, so nothing else has to be collected.
            if (item.kind == SelectItem::Kind::Star)
                return m_targetAlias + ".*";
            if (item.kind == SelectItem::Kind::Column)
                add(item.name);
        }
        // Takes the columns on this table's side of each join: the referencing ones when this
        // table holds the key, the referenced ones otherwise. Deeper embeds join to their own
        // parents and need nothing from here.
        for (const auto &child : root.children) {
            for (const std::string &column :
                 child->keyOnParent ? child->foreignKey->columns : child->foreignKey->referencedColumns)
                add(column);
        }
        for (const std::string &column : table.primaryKey)
            add(column);
        if (columns.empty())
            return m_targetAlias + ".*";
        // The alias is needed in an UPDATE, where the record _v brings columns of the same names.
        std::vector<std::string> quoted;
        for (const std::string &column : columns)
            quoted.push_back(m_targetAlias + "." + quoteIdent(column));
        return joined(quoted, ", ");
    }

    // Either the minimal answer or the changed rows read back through the select list.
    RestResponse mutationResponse(const CatalogRelation &table, const std::string &statement, int minimalStatus, int representationStatus)
    {
        // The statement runs on its own when neither the rows nor a single-object check is wanted,
        // and its result is used just to detect errors.
        if (!m_preferences.representation && !m_singleObject) {
            PGresult *result = execute(statement, m_params);
            PQclear(result);
            return {minimalStatus, std::string(), {}};
        }
        std::unique_ptr<Node> root = makeRoot(&table, {}, table.name);
        // The read takes its rows from the CTE's RETURNING, because the table itself, seen from
        // the same statement, still shows the state before the write.
        const std::string prefix = "WITH _m AS (" + statement + " RETURNING " + returningList(table, *root) + ") ";
        RestResponse response = readFrom(*root, prefix, "_m", false, representationStatus);
        // Gets here when a single object was asked for without return=representation: the read has
        // checked that exactly one row changed, and the rows are then left out. Otherwise the 406
        // is passed on.
        if (!m_preferences.representation && response.status < 400)
            return {minimalStatus, std::string(), {}};
        return response;
    }

    RestResponse runInsert(const CatalogRelation &table)
    {
        const nlohmann::json body = parseBody();
        if (!body.is_object() && !body.is_array())
            throw RestError(400, "PGRST102", "Empty or invalid json");
        std::vector<std::string> columns;
        // An explicit columns= list decides what is inserted; otherwise the keys reported by
        // readInsertKeys do.
        std::optional<std::vector<std::string>> given = columnsParameter(table);
        const std::optional<std::set<std::string>> firstKeys = readInsertKeys(body, given.has_value());
        // No keys at all means there is nothing to insert, so success is answered without sending
        // a statement.
        if (!firstKeys)
            return m_preferences.representation ? RestResponse{201, "[]", {{"Content-Type", kJsonType}}}
                                                : RestResponse{201, std::string(), {}};
        if (given) {
            columns = *given;
        } else {
            for (const std::string &key : *firstKeys)
                columns.push_back(checkedBodyColumn(table, key));
        }
        m_targetAlias = "_t_target";
        const std::string target = "public." + quoteIdent(table.name) + " AS " + m_targetAlias;
        std::string statement;
        // DEFAULT VALUES creates exactly one row, so an array must have exactly one item to be
        // written this way.
        if (columns.empty()) {
            if (body.is_array() && body.size() != 1)
                throw RestError(400, "PGRST102", "All object keys must match");
            statement = "INSERT INTO " + target + " DEFAULT VALUES";
        } else {
            std::vector<std::string> quoted;
            for (const std::string &column : columns)
                quoted.push_back(quoteIdent(column));
            // json_populate_recordset wants an array, so a single object {"a":1} is sent as
            // [{"a":1}]. The request's own text is bound, not a rewritten copy of it.
            const std::string payload = body.is_array() ? m_request.body : "[" + m_request.body + "]";
            // The table's row type converts each JSON value to its column's type. Columns not in
            // the list are absent from the INSERT and so get their defaults, while a listed column
            // missing from an item is null.
            statement = "INSERT INTO " + target + " (" + joined(quoted, ", ") + ") SELECT " + joined(quoted, ", ")
                        + " FROM json_populate_recordset(NULL::public." + quoteIdent(table.name) + ", "
                        + m_params.add(payload) + ")";
        }
        if (!m_preferences.resolution.empty()) {
            // The primary key is the conflict target unless on_conflict names other columns, which
            // then replace it.
            std::vector<std::string> conflict = table.primaryKey;
            for (const auto &[name, value] : m_request.query) {
                if (name == "on_conflict") {
                    conflict.clear();
                    for (const std::string &column : splitNames(value)) {
                        if (!table.column(column)) {
                            // An empty node just to carry the table's name into the error message.
                            Node node;
                            node.label = table.name;
                            unknownColumn(node, column);
                        }
                        conflict.push_back(column);
                    }
                }
            }
            // Without a primary key or named columns there is nothing to write between the
            // parentheses.
            if (conflict.empty())
                throw RestError(400, "42P10",
                                "no unique or exclusion constraint matches the ON CONFLICT columns");
            std::vector<std::string> quotedConflict;
            for (const std::string &column : conflict)
                quotedConflict.push_back(quoteIdent(column));
            statement += " ON CONFLICT (" + joined(quotedConflict, ", ") + ")";
            // Merging overwrites the sent columns with the values of the refused row, EXCLUDED,
            // and leaves the others as they are. Any other resolution, or an insert without
            // columns, skips the conflicting row.
            if (m_preferences.resolution == "merge-duplicates" && !columns.empty()) {
                std::vector<std::string> assignments;
                for (const std::string &column : columns)
                    assignments.push_back(quoteIdent(column) + " = EXCLUDED." + quoteIdent(column));
                statement += " DO UPDATE SET " + joined(assignments, ", ");
            } else {
                statement += " DO NOTHING";
            }
        }
        return mutationResponse(table, statement, 201, 201);
    }

    RestResponse runUpdate(const CatalogRelation &table)
    {
        const nlohmann::json body = parseBody();
        if (!body.is_object())
            throw RestError(400, "PGRST102", "Empty or invalid json");
        std::vector<std::string> columns;
        std::optional<std::vector<std::string>> given = columnsParameter(table);
        if (given) {
            columns = *given;
        } else {
            for (auto it = body.begin(); it != body.end(); ++it)
                columns.push_back(checkedBodyColumn(table, it.key()));
        }
        // Built before the check for an empty column list, so a faulty filter is reported even
        // when there is nothing to change.
        std::unique_ptr<Node> filterRoot = makeFilterRoot(table);
        // UPDATE needs at least one assignment, so an empty change is answered here as a success
        // with no rows.
        if (columns.empty()) {
            if (!m_preferences.representation)
                return {204, std::string(), {}};
            return {200, "[]", {{"Content-Type", kJsonType}}};
        }
        // The body becomes one typed record _v: SET "a" = _v."a" FROM
        // json_populate_record(NULL::public."t", $2) AS _v. A column listed in columns= but
        // missing from the body is therefore set to null.
        std::vector<std::string> assignments;
        for (const std::string &column : columns)
            assignments.push_back(quoteIdent(column) + " = _v." + quoteIdent(column));
        // Binds the filter values first, so the body gets the number after them: with one filter
        // it is $2.
        const std::string where = targetWhere(*filterRoot);
        std::string statement = "UPDATE public." + quoteIdent(table.name) + " AS " + m_targetAlias + " SET "
                                + joined(assignments, ", ") + " FROM json_populate_record(NULL::public."
                                + quoteIdent(table.name) + ", " + m_params.add(m_request.body) + ") AS _v";
        if (!where.empty())
            statement += " WHERE " + where;
        return mutationResponse(table, statement, 204, 200);
    }

    // Filters, limit and read-back work as for an update, but no body is read.
    RestResponse runDelete(const CatalogRelation &table)
    {
        std::unique_ptr<Node> filterRoot = makeFilterRoot(table);
        const std::string where = targetWhere(*filterRoot);
        std::string statement = "DELETE FROM public." + quoteIdent(table.name) + " AS " + m_targetAlias;
        if (!where.empty())
            statement += " WHERE " + where;
        return mutationResponse(table, statement, 204, 200);
    }

    // The filters of PATCH and DELETE act on the target table itself, outside the select list.
    std::unique_ptr<Node> makeFilterRoot(const CatalogRelation &table)
    {
        // The target and the filter node share this alias, so the conditions can stand directly in
        // the statement's WHERE, and returningList uses it too.
        m_targetAlias = "_t_target";
        auto root = std::make_unique<Node>();
        root->relation = &table;
        root->label = table.name;
        root->sqlAlias = m_targetAlias;
        for (const auto &[name, value] : m_request.query) {
            if (name == "select" || name == "columns")
                continue;
            if (name == "order") {
                root->order = parseOrder(value);
                for (const OrderTerm &term : root->order) {
                    if (!root->hasColumn(term.column))
                        unknownColumn(*root, term.column);
                }
            } else if (name == "limit") {
                root->limit = parseNonNegative("limit", value);
            } else if (name == "offset") {
                root->offset = parseNonNegative("offset", value);
            } else if (name == "or" || name == "and" || name == "not.or" || name == "not.and") {
                // The last letter tells the four names apart: or and not.or end in r, and and
                // not.and in d.
                root->filters.push_back(parseLogic(name.back() == 'r', name.rfind("not.", 0) == 0, value));
                checkColumns(*root, root->filters.back());
            } else if (name.find('.') == std::string::npos) {
                root->filters.push_back(parseFilter(name, value));
                checkColumns(*root, root->filters.back());
            } else {
                // Ignoring it would change more rows than the caller meant.
                const std::string step = name.substr(0, name.find('.'));
                throw RestError(400, "PGRST108", "'" + step + "' is not an embedded resource in this request", nullptr,
                                "Verify that '" + step + "' is included in the 'select' query parameter.");
            }
        }
        return root;
    }

    // Conditions of PATCH and DELETE; with limit/offset only the chosen rows, picked in the given order.
    std::string targetWhere(Node &root)
    {
        // Binds the filter values to m_params on the first call. Sort terms have an effect only
        // together with limit or offset, where they decide which rows are picked.
        const std::string &where = whereSql(root, m_params);
        if (!root.limit && !root.offset)
            return where;
        // The inner alias hides the target's, so the same conditions apply inside.
        return root.sqlAlias + ".ctid = ANY (ARRAY(SELECT " + root.sqlAlias + ".ctid FROM public."
               + quoteIdent(root.relation->name) + " " + root.sqlAlias
               + (where.empty() ? std::string() : " WHERE " + where) + orderSql(root)
               + pagingSql(root.limit, root.offset, m_params) + "))";
    }

    // ----- remote procedures

    RestResponse runFunction(const std::string &name)
    {
        const auto range = m_catalog.functions.equal_range(name);
        // Overloads share a name in the catalogue, so all of them are offered and chooseFunction
        // picks by method, query and body.
        std::vector<const CatalogFunction *> candidates;
        for (auto it = range.first; it != range.second; ++it)
            candidates.push_back(&it->second);
        const FunctionChoice choice = chooseFunction(name, candidates, m_request.method, m_request.query, m_request.body);
        const CatalogFunction *chosen = choice.function;
        const bool wholeBody = choice.wholeBody;
        const bool fromBody = m_request.method == "POST";
        const std::set<std::string> &offered = choice.arguments;
        const nlohmann::json &body = choice.body;
        nlohmann::json arguments = nlohmann::json::object();

        std::string argumentsFrom;
        std::string call = "public." + quoteIdent(chosen->name) + "(";
        std::set<std::string> argumentNames;
        // The function takes the entire body as one argument, cast to the type of its first
        // parameter; an empty body is passed as {}.
        if (wholeBody) {
            call += m_params.add(m_request.body.empty() ? std::string("{}") : m_request.body) + "::" + chosen->arguments[0].type;
        } else {
            std::vector<std::string> definitions;
            std::vector<std::string> passed;
            for (const CatalogColumn &argument : chosen->arguments) {
                // An argument that was not sent is left out of the call, so PostgreSQL applies its
                // default.
                if (!offered.count(argument.name))
                    continue;
                argumentNames.insert(argument.name);
                // Three lists are filled in step: the record's column definitions, the named
                // arguments of the call and the JSON values. For add(a, b) this gives
                // public."add"("a" := _a."a", "b" := _a."b") over json_to_record($1) AS _a("a"
                // integer, "b" integer).
                definitions.push_back(quoteIdent(argument.name) + " " + argument.type);
                passed.push_back(quoteIdent(argument.name) + " := _a." + quoteIdent(argument.name));
                if (fromBody)
                    arguments[argument.name] = body[argument.name];
            }
            if (!fromBody) {
                // Query values go in as JSON strings, and json_to_record converts them to the
                // declared types. If a name is repeated, the last value counts.
                for (const auto &[key, value] : m_request.query) {
                    if (argumentNames.count(key))
                        arguments[key] = value;
                }
            }
            // A call without arguments has no FROM source, because a record needs at least one
            // column definition.
            if (!definitions.empty())
                argumentsFrom = "json_to_record(" + m_params.add(arguments.dump()) + ") AS _a(" + joined(definitions, ", ") + ")";
            call += joined(passed, ", ");
        }
        call += ")";
        const std::string from = argumentsFrom.empty() ? std::string() : " FROM " + argumentsFrom;

        if (chosen->returnsVoid) {
            PGresult *result = execute("SELECT " + call + from, m_params);
            PQclear(result);
            return {204, std::string(), {}};
        }
        // A single plain value is answered as bare JSON. to_json of an SQL null is null again,
        // which is written out as the JSON word.
        if (!chosen->returnsComposite && !chosen->returnsSet) {
            PGresult *result = execute("SELECT to_json(" + call + ")" + from, m_params);
            const std::string value = PQgetisnull(result, 0, 0) ? std::string("null") : PQgetvalue(result, 0, 0);
            PQclear(result);
            return {200, m_request.method == "HEAD" ? std::string() : value, {{"Content-Type", kJsonType}}};
        }
        // The call reads columns of _a, so it has to be joined laterally behind it; without
        // arguments it can stand in FROM alone.
        const std::string lateral = argumentsFrom.empty() ? call : argumentsFrom + " CROSS JOIN LATERAL " + call;
        if (!chosen->returnsComposite) {
            // A set of plain values answers an array of those values.
            std::unique_ptr<Node> root = std::make_unique<Node>();
            // This node serves just to carry limit and offset into requestedRange; the SQL below
            // is written by hand.
            root->resultColumns = {{"v", chosen->returnType, false}};
            root->label = chosen->name;
            root->sqlAlias = "_t0";
            for (const auto &[key, value] : m_request.query) {
                if (key == "limit")
                    root->limit = parseNonNegative("limit", value);
                else if (key == "offset")
                    root->offset = parseNonNegative("offset", value);
            }
            // Takes over the argument value bound in the call, so the paging values are numbered
            // after it.
            Params params = std::move(m_params);
            const auto [lower, upper] = requestedRange(*root);
            std::optional<long long> limit;
            if (upper)
                limit = *upper - lower + 1;
            const std::string source = "SELECT _t0.v FROM " + lateral + " AS _t0(v)";
            // MATERIALIZED makes PostgreSQL run the function once, although _r is read a second
            // time when a total is wanted.
            std::string sql = "WITH _r AS MATERIALIZED (" + source + ") SELECT count(*), coalesce(json_agg(_t.v), '[]')";
            if (m_preferences.count)
                sql += ", (SELECT count(*) FROM _r)";
            sql += " FROM (SELECT v FROM _r" + pagingSql(limit, lower, params) + ") _t";
            return rowsResponse(200, readRows(sql, params, m_preferences.count), lower, true);
        }

        // Null also when the relation is not in the catalogue; column names are then checked
        // against the function's OUT columns, and embeds are refused.
        const CatalogRelation *resultRelation = chosen->returnRelation.empty() ? nullptr
                                                                               : m_catalog.relation(chosen->returnRelation);
        std::unique_ptr<Node> root = makeRoot(resultRelation, chosen->outColumns, chosen->name);
        applyQuery(*root, argumentNames);
        // Run the function once: its rows are kept, filtered, counted and paged from there.
        const std::string &where = whereSql(*root, m_params);
        // The function's rows take the root's alias inside the CTE, so the conditions fit there.
        // Filtering happens here, which makes both the page and the total count filtered rows.
        const std::string prefix = "WITH _r AS MATERIALIZED (SELECT " + root->sqlAlias + ".* FROM " + lateral + " "
                                   + root->sqlAlias + (where.empty() ? std::string() : " WHERE " + where) + ") ";
        // The filters are already applied in _r and must not be added again. Clearing them is not
        // enough, as whereSql would still add tests for inner embeds; the empty cached text stops
        // that. The variable where refers to this same cache, so prefix has to be built first.
        root->filters.clear();
        root->whereCache = std::string();
        if (chosen->returnsSet)
            return readFrom(*root, prefix, "_r", true, 200);
        // A function that is not a set answers one object in any case. The flag is switched off so
        // that rowsResponse returns the plain array, which is then unwrapped here once.
        const bool single = m_singleObject;
        m_singleObject = false;
        RestResponse response = readFrom(*root, prefix, "_r", false, 200);
        m_singleObject = single;
        // [{"a":1}] becomes {"a":1}, and an array left empty by the filters becomes null. The size
        // test passes over the empty body of a HEAD request.
        if (response.status == 200 && response.body.size() >= 2)
            response.body = response.body == "[]" ? std::string("null") : response.body.substr(1, response.body.size() - 2);
        return response;
    }

    PGconn *m_connection;
    // Nodes keep pointers into it; translate holds the shared_ptr that keeps it alive during run.
    const Catalog &m_catalog;
    const RestRequest &m_request;
    bool m_authenticated;
    Preferences m_preferences;
    bool m_singleObject = false;
    int m_aliasCounter = 0;
    // Values bound for the statement being built; readFrom moves them out, so nothing may be added
    // after it.
    Params m_params;
    std::string m_targetAlias = "_t_target";
    // Set by runRead alone. Writes and function calls leave it off, so their COMMIT is left to the
    // caller.
    bool m_commitWithStatement = false;
    bool &m_committed;
    OpeningState &m_opening;
};

// Every role but anon counts as authenticated, and so does a failed query. The answer is used just
// to choose between 401 and 403 for a missing privilege.
bool currentRoleIsAuthenticated(PGconn *connection)
{
    PGresult *result = PQexec(connection, "SELECT current_user");
    bool authenticated = true;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1)
        authenticated = std::string(PQgetvalue(result, 0, 0)) != "anon";
    PQclear(result);
    return authenticated;
}

RestResponse errorResponse(const RestError &error)
{
    RestResponse response{error.status, error.body(), {{"Content-Type", kJsonType}}};
    // HTTP requires a 401 to name the way to authenticate.
    if (error.status == 401)
        response.headers.push_back({"WWW-Authenticate", "Bearer"});
    return response;
}

} // namespace

namespace {

RestResponse translate(PGconn *connection, const RestRequest &request, bool &committed, OpeningState &opening)
{
    try {
        // What the request reads before its own statements, it reads as its caller.
        if (!request.authenticated || !catalogCached(connection))
            openNow(connection, opening);
        // The role is queried when the caller did not say; the opening has been sent before that,
        // so current_user is the role it set up.
        const bool authenticated = request.authenticated ? *request.authenticated : currentRoleIsAuthenticated(connection);
        bool loaded = false;
        std::shared_ptr<const Catalog> catalog = catalogFor(connection, &loaded);
        try {
            // Runs on a possibly old catalogue. A miss is raised while the SQL is still being
            // built, before the statement is sent, so the second run cannot repeat a write.
            return Translator(connection, *catalog, request, authenticated, committed, opening).run();
        } catch (const RestError &error) {
            // A name the cached catalogue did not know may be new: look again once.
            if (!error.catalogMiss || loaded)
                throw;
        }
        // With a cached catalogue the opening may still be waiting, and the reload has to read
        // inside the transaction. If it went already, this does nothing.
        openNow(connection, opening);
        invalidateCatalog(connection);
        catalog = catalogFor(connection);
        // A new Translator starts with fresh parameters and aliases. A miss this time goes to the
        // handler below and is answered as an error.
        return Translator(connection, *catalog, request, authenticated, committed, opening).run();
    } catch (const OpeningFailed &) {
        // The body stays empty, since the caller finds the reason in the opening's result.
        return RestResponse{500, {}, {}};
    } catch (const RestError &error) {
        return errorResponse(error);
    } catch (const nlohmann::json::exception &error) {
        // Has to be caught ahead of std::exception, its base class, so that malformed JSON is the
        // client's 400 and not a 500.
        return errorResponse(RestError(400, "PGRST102", "Empty or invalid json", error.what()));
    } catch (const std::exception &error) {
        // A failed catalogue query ends up here, for example.
        return errorResponse(RestError(500, "PGRST000", error.what()));
    }
}

} // namespace

RestResponse handleRest(PGconn *connection, const RestRequest &request)
{
    bool committed = false;
    // Points into the request, which the caller keeps alive during the call; without an opening
    // the pointer is null and nothing is ever pending.
    OpeningState opening{request.opening ? &*request.opening : nullptr, false, {}};
    RestResponse response = translate(connection, request, committed, opening);
    // A request answered before any statement (a malformed one, say) still opens its
    // transaction, so that the caller judges the opening first, as always.
    try {
        openNow(connection, opening);
    } catch (const OpeningFailed &) {
        response = RestResponse{500, {}, {}};
    }
    // The caller reads from these how the transaction stands: begun says that an opening was
    // attempted, committed that COMMIT went through with the statement. The opening's result is
    // null when the request had none.
    response.committed = committed;
    response.begun = opening.begun;
    response.opening = opening.result;
    return response;
}

} // namespace morvane::backend
