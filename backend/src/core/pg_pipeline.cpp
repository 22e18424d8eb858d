#include "core/pg_pipeline.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace morvane::backend {

namespace {

// Statements prepared on each connection, by text. Bounded: a connection that reaches the bound
// drops them all (one DEALLOCATE ALL) and starts again, so texts seen once (a list of ids of its
// own length, say) cannot keep the server's memory growing.
constexpr std::size_t kPreparedPerConnection = 64;

struct Prepared
{
    int backendPid = 0; // a connection replaced at the same address starts with nothing prepared
    unsigned long next = 0;
    std::unordered_map<std::string, std::string> names;
};

std::mutex g_mutex;
std::unordered_map<const PGconn *, Prepared> g_prepared;

enum class Step { Statement, Prepare, Forget };

struct Plan
{
    Step step;
    std::size_t statement; // which statement's slot a Statement or Prepare step fills
    std::string name;      // of a Prepare step
    std::string sql;       // of a Prepare step
};

} // namespace

void pgForgetPrepared(PGconn *connection)
{
    std::lock_guard lock(g_mutex);
    g_prepared.erase(connection);
}

std::optional<std::vector<PGresult *>> pgPipelined(PGconn *connection, std::initializer_list<PipelinedStatement> statements)
{
    if (PQenterPipelineMode(connection) != 1)
        return std::nullopt;
    std::vector<Plan> plan;
    plan.reserve(statements.size() + 2);
    bool sent = true;
    std::size_t index = 0;
    for (const PipelinedStatement &statement : statements) {
        const int count = statement.values ? static_cast<int>(statement.values->size()) : 0;
        const char *const *values = statement.values ? statement.values->data() : nullptr;
        if (!statement.prepared) {
            sent = sent && PQsendQueryParams(connection, statement.sql, count, nullptr, values, nullptr, nullptr, 0) == 1;
            plan.push_back({Step::Statement, index++, {}, {}});
            continue;
        }
        std::string name;
        bool known = false;
        bool forget = false;
        {
            std::lock_guard lock(g_mutex);
            Prepared &prepared = g_prepared[connection];
            const int pid = PQbackendPID(connection);
            if (prepared.backendPid != pid) {
                prepared.names.clear();
                prepared.backendPid = pid;
            }
            const auto found = prepared.names.find(statement.sql);
            known = found != prepared.names.end();
            if (known) {
                name = found->second;
            } else {
                forget = prepared.names.size() >= kPreparedPerConnection;
                if (forget)
                    prepared.names.clear();
                name = "morvane_" + std::to_string(prepared.next++);
            }
        }
        if (forget) {
            sent = sent && PQsendQueryParams(connection, "DEALLOCATE ALL", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
            plan.push_back({Step::Forget, index, {}, {}});
        }
        if (!known) {
            sent = sent && PQsendPrepare(connection, name.c_str(), statement.sql, count, nullptr) == 1;
            plan.push_back({Step::Prepare, index, name, statement.sql});
        }
        sent = sent && PQsendQueryPrepared(connection, name.c_str(), count, values, nullptr, nullptr, 0) == 1;
        plan.push_back({Step::Statement, index++, {}, {}});
    }
    sent = sent && PQpipelineSync(connection) == 1;
    // Each step's result, a null after each, then the sync point.
    std::vector<PGresult *> raw;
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
        raw.push_back(result);
    }
    PQexitPipelineMode(connection);

    // One result per statement: a preparation that failed stands for its statement (which was
    // skipped after it), and only a preparation that went through is remembered.
    std::vector<PGresult *> results;
    results.reserve(statements.size());
    PGresult *failedPreparation = nullptr;
    for (std::size_t step = 0; step < raw.size(); ++step) {
        PGresult *result = raw[step];
        const Plan &what = plan[step];
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        if (what.step == Step::Forget) {
            if (!ok && !failedPreparation)
                failedPreparation = result;
            else
                PQclear(result);
            continue;
        }
        if (what.step == Step::Prepare) {
            if (ok) {
                std::lock_guard lock(g_mutex);
                g_prepared[connection].names.emplace(what.sql, what.name);
                PQclear(result);
            } else if (!failedPreparation) {
                failedPreparation = result;
            } else {
                PQclear(result);
            }
            continue;
        }
        if (failedPreparation && results.size() == what.statement) {
            PQclear(result);
            result = failedPreparation;
            failedPreparation = nullptr;
        }
        results.push_back(result);
    }
    // The connection broke after a failed preparation, before its statement's result.
    if (failedPreparation)
        results.push_back(failedPreparation);
    return results;
}

} // namespace morvane::backend
