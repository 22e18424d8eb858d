#pragma once

#include <QCoroTask>

#include <functional>
#include <type_traits>
#include <utility>

// An optional callback of a section control, synchronous or asynchronous: it is built from any
// callable returning void or QCoro::Task<>, and always called as a task. An empty one (default,
// nullptr or an empty std::function) means "absent", which the section controls read as
// "entry disabled" or "entry not offered".
//
//     SectionCallback refresh = [this]() -> QCoro::Task<> { co_await load(); };
//     SectionCallback toggle = [this] { m_searchOpen = !m_searchOpen; rebuild(); };
//
// Whoever runs it keeps its own copy until the task ends, so a coroutine lambda's captures stay
// alive while it is suspended.
template <typename... Args>
class SectionCallbackOf
{
public:
    SectionCallbackOf() = default;
    SectionCallbackOf(std::nullptr_t) {}

    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, SectionCallbackOf> && std::is_invocable_v<std::decay_t<F> &, Args...>)
    SectionCallbackOf(F &&callable)
    {
        using Fn = std::decay_t<F>;
        using Result = std::invoke_result_t<Fn &, Args...>;
        if constexpr (std::is_constructible_v<bool, const Fn &> && !std::is_pointer_v<Fn>
                      && requires(const Fn &fn) { fn.target_type(); }) {
            if (!callable) // an empty std::function stays absent
                return;
        }
        if constexpr (std::is_pointer_v<Fn>) {
            if (!callable)
                return;
        }
        if constexpr (std::is_same_v<Result, QCoro::Task<>>) {
            m_fn = std::forward<F>(callable);
        } else {
            static_assert(std::is_void_v<Result>, "a section callback returns void or QCoro::Task<>");
            // Runs to its end before the task first suspends, so the closure is alive throughout.
            m_fn = [fn = Fn(std::forward<F>(callable))](Args... args) -> QCoro::Task<> {
                fn(args...);
                co_return;
            };
        }
    }

    explicit operator bool() const { return bool(m_fn); }
    QCoro::Task<> operator()(Args... args) const { return m_fn(std::move(args)...); }

private:
    std::function<QCoro::Task<>(Args...)> m_fn;
};

using SectionCallback = SectionCallbackOf<>;
