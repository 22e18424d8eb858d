#pragma once

#include <QIcon>
#include <QString>

#include <functional>

// One quick button of the dashboard's home row, as the dashboard builds it.
struct HomeShortcut
{
    QString id;       // stable: it is what the preferences store
    QString title;
    QString subtitle;
    QIcon icon;
    std::function<void()> onTap;
};
