#pragma once

#include <QString>

// One section the dashboard offers: its title, which also selects the page it opens, the
// icon's name and the section it stands for.
struct DashboardModule
{
    QString title;
    QString icon;
    QString sectionKey;

    bool operator==(const DashboardModule &other) const = default;
};
