/*
 * Lets simultaneous calls for one entry share a single run through a static map of runs in
 * progress. The first caller registers a shared state and starts the run; later ones find that
 * state and suspend on it. When the run ends, its result or exception is stored, the map entry
 * removed and every waiter resumed.
 */
#include "services/vault/vault_storage_once.h"

#include <QHash>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct SharedRun
{
    bool done = false;
    std::optional<QStringList> value;
    std::exception_ptr failure;
    std::vector<std::coroutine_handle<>> waiters;
};

struct RunAwaiter
{
    SharedRun *shared;
    bool await_ready() const noexcept { return shared->done; }
    void await_suspend(std::coroutine_handle<> waiter) { shared->waiters.push_back(waiter); }
    void await_resume() const noexcept {}
};

QHash<QString, std::shared_ptr<SharedRun>> &runsInFlight()
{
    static QHash<QString, std::shared_ptr<SharedRun>> runs;
    return runs;
}

QCoro::Task<> runShared(QString key, VaultStorageOnce::Run run, std::shared_ptr<SharedRun> shared)
{
    try {
        auto running = run();
        shared->value = co_await std::move(running);
    } catch (...) {
        shared->failure = std::current_exception();
    }
    // Forgotten whether it succeeded or failed: a later call reads the store again.
    if (runsInFlight().value(key) == shared)
        runsInFlight().remove(key);
    // Set before the resumes, so a caller arriving at the awaiter from now on passes without
    // suspending.
    shared->done = true;
    const std::vector<std::coroutine_handle<>> waiters = std::move(shared->waiters);
    shared->waiters.clear();
    for (const std::coroutine_handle<> waiter : waiters)
        waiter.resume();
}

} // namespace

QCoro::Task<QStringList> VaultStorageOnce::share(SecureStorage *storage, QString name, Run run)
{
    const QString key = QString::number(reinterpret_cast<quintptr>(storage)) + u'/' + name;
    std::shared_ptr<SharedRun> shared = runsInFlight().value(key);
    if (!shared) {
        shared = std::make_shared<SharedRun>();
        // Registered before the start, because the task begins at once and may finish, removing
        // its entry, before runShared returns.
        runsInFlight().insert(key, shared);
        runShared(key, std::move(run), shared);
    }
    RunAwaiter waiting{shared.get()};
    co_await waiting;
    if (shared->failure)
        std::rethrow_exception(shared->failure);
    const QStringList value = *shared->value;
    co_return value;
}
