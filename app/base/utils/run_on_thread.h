#pragma once

#include <QObject>
#include <QThread>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Runs `work` on a thread of its own and completes on the calling thread with its result, or
// with nothing once `timeout` has passed (negative: no limit); work that overruns finishes on its
// own and its thread is deleted then. Header-only, so the plug-ins can use it too.
template<typename T>
QCoro::Task<std::optional<T>> runOnThread(std::function<T()> work, std::chrono::milliseconds timeout)
{
    auto result = std::make_shared<std::optional<T>>();
    QThread *thread = QThread::create([work = std::move(work), result] { *result = work(); });
    // The wait connects before the deletion does: the thread emits `finished` from its own
    // thread, posting one call per connection in this order, so the thread object is never
    // deleted before the wait's call reaches it (a deleted object drops its pending calls, and
    // the wait would never end). Both are connected before the start, so no finish is missed.
    auto finished = qCoro(thread, &QThread::finished, timeout);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    const auto outcome = co_await std::move(finished);
    std::optional<T> value;
    if (outcome)
        value = *result;
    co_return value;
}
