#pragma once

// The dashboard's three live figures of a company.
struct DashboardStats
{
    int activeCustomers = 0;
    int interventionsToClose = 0; // neither closed nor cancelled
    int usersOnline = 0;          // seen within the last two minutes

    bool operator==(const DashboardStats &other) const = default;
};
