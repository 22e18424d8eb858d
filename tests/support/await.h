#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

// Runs a task to its end in a nested event loop, like QCoro::waitFor, but gives
// back the task's exception instead of hanging on it, and gives up after
// `timeoutMs` with std::runtime_error. A task that is given up on may still finish
// later; it then touches nothing of the caller's.
namespace awaitdetail {

template <typename T>
struct State
{
    QPointer<QEventLoop> loop;
    bool done = false;
    std::exception_ptr failure;
    std::optional<T> value;
};

template <>
struct State<void>
{
    QPointer<QEventLoop> loop;
    bool done = false;
    std::exception_ptr failure;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace awaitdetail

template <typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    auto state = std::make_shared<awaitdetail::State<T>>();
    QEventLoop loop;
    state->loop = &loop;
    awaitdetail::drive(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    state->loop = nullptr;
    if (!state->done)
        throw std::runtime_error("awaitTask: no result within " + std::to_string(timeoutMs) + " ms");
    if (state->failure)
        std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}
