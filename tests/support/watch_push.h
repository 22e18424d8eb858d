#pragma once

#include "screen/navigator.h"

#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Pushes `page` and keeps what it answers when it is popped, for a test to check afterwards.
inline QCoro::Task<> watchPush(Navigator *navigator, QWidget *page, std::shared_ptr<std::optional<QVariant>> result)
{
    auto pushing = navigator->push(page);
    QVariant answer = co_await std::move(pushing);
    *result = answer;
}
