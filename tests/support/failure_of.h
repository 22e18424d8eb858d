#pragma once

#include "support/await.h"
#include "utils/app_exception.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>

// What a task's failure reads as, or an empty text when it succeeded: our own message, else the
// failure's text form ("(failed)" when it has none).
template <typename T> QString failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const AppException &error) {
        return error.message();
    } catch (const std::exception &error) {
        const QString text = errorText(error);
        return text.isEmpty() ? QStringLiteral("(failed)") : text;
    }
    return {};
}

// Our own message, or what anything else thrown says after "other: ", so a test tells them apart.
template <typename T> QString appFailureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const AppException &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    return {};
}

// The failure's text form as a page shows it, or an empty text when the task succeeded.
inline QString failureTextOf(QCoro::Task<> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const std::exception &error) {
        return errorText(error);
    }
    return {};
}
