#pragma once

#include "pages/placeholder_page.h"

#include <QString>

// The signed-in home of a member with a company. Stands in until its own subsystem replaces it; it keeps
// what it was opened with so the way it was reached can be checked.
class DashboardPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit DashboardPage(QWidget *parent = nullptr);
};
