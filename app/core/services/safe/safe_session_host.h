#pragma once

#include "services/safe/safe_core_errors.h"
#include "services/safe/safe_locked.h"

// The safe core's session: a quoted include would find services/safe/safe_session.h beside this file.
#include <safe_session.h>

#include <QDateTime>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <type_traits>

class Clock;

// The safe page's unlock session on the platform clock: the core session with the clock's time
// and timers, its refusals as SafeLocked, and guarded() for writes that wait for the backend.
class SafeSessionHost final
{
public:
    using OnLock = std::function<void(morvane::safe::SafeLockReason)>;

    // On Platform::clock().
    explicit SafeSessionHost(OnLock onLock);
    SafeSessionHost(OnLock onLock, Clock &clock);
    ~SafeSessionHost();

    SafeSessionHost(const SafeSessionHost &) = delete;
    SafeSessionHost &operator=(const SafeSessionHost &) = delete;

    // The clock's time, for grants' expiry.
    morvane::safe::SafeTime now() const;
    static morvane::safe::SafeTime toSafeTime(const QDateTime &time);

    // SafeLocked when disposed, or the grant is for another scope or already expired.
    void open(const morvane::safe::SafeScope &scope, morvane::safe::SafeGrant grant);
    bool allows(const morvane::safe::SafeScope &scope, bool write = false) { return m_session->allows(scope, write); }
    void activity(const morvane::safe::SafeScope &scope) { m_session->activity(scope); }
    void lock(morvane::safe::SafeLockReason reason = morvane::safe::SafeLockReason::manual) { m_session->lock(reason); }
    void dispose() { m_session->dispose(); }
    std::uint64_t generation() const { return m_session->generation(); }

    // Runs `action` (a callable returning a QCoro::Task) only under a writable grant for `scope`,
    // and passes its result on only if that grant is still in force, unchanged, when it ends;
    // otherwise SafeLocked. The action's own failure passes unchanged. A callable, not a task:
    // a task starts when made, which would be before the check.
    template <typename Action>
    auto guarded(morvane::safe::SafeScope scope, Action action) -> std::invoke_result_t<Action &>;

private:
    static void finishGuarded(const std::weak_ptr<morvane::safe::SafeSession> &session,
                              const morvane::safe::SafeScope &scope, std::uint64_t generation);

    Clock &m_clock;
    std::shared_ptr<morvane::safe::SafeSession> m_session;
};

template <typename Action>
auto SafeSessionHost::guarded(morvane::safe::SafeScope scope, Action action) -> std::invoke_result_t<Action &>
{
    using Result = typename std::invoke_result_t<Action &>::value_type;
    // The page may close while the action waits: only a weak hold on the session then.
    const std::weak_ptr<morvane::safe::SafeSession> session = m_session;
    const std::uint64_t generation = callSafeCore([&] { return m_session->beginGuarded(scope); });
    auto task = action();
    if constexpr (std::is_void_v<Result>) {
        co_await std::move(task);
        finishGuarded(session, scope, generation);
    } else {
        Result result = co_await std::move(task);
        finishGuarded(session, scope, generation);
        co_return result;
    }
}
