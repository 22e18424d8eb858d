#pragma once

#include "screen/task_scope.h"

#include <QPointer>

#include <QCoroTask>

#include <utility>

// After a change a widget made itself (a removal, a link, a device approved): reads its data
// again through its own `load()` unless it has gone meanwhile, and answers whether it is still
// there once the read has ended, for what the change says next (a snack bar, a message). Only a
// living widget is read: a change's wait may outlast the page that started it.
template <typename Widget> QCoro::Task<bool> reloadWhileAlive(QPointer<Widget> widget)
{
    if (!widget)
        co_return false;
    auto reloading = widget->load();
    co_await std::move(reloading);
    co_return !widget.isNull();
}

// The same for a widget's own work started through its task scope.
template <typename Widget> QCoro::Task<bool> reloadWhileAlive(TaskScope::Self<Widget> widget)
{
    if (!widget)
        co_return false;
    auto reloading = widget->load();
    co_await std::move(reloading);
    co_return static_cast<bool>(widget);
}
