#pragma once

#include "backend_client/backend_exception.h"
#include "utils/app_exception.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// How a task started without an event loop ended, read as the clock moves: not yet, a value,
// a time-out, or the failure's own message.
template <typename T>
struct Outcome
{
    bool done = false;
    std::optional<T> value;
    bool timedOut = false;
    QString failure;
};

template <typename T>
QCoro::Task<> trackOutcome(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (const NetworkException &error) {
        outcome->timedOut = error.timedOut();
        outcome->failure = QStringLiteral("network");
    } catch (const AppException &error) {
        outcome->failure = error.message();
    } catch (...) {
        outcome->failure = QStringLiteral("other");
    }
    outcome->done = true;
}

template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    trackOutcome(std::move(task), outcome);
    return outcome;
}
