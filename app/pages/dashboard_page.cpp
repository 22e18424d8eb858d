/*
 * Builds the "Dashboard" placeholder, which needs neither company nor user.
 */
#include "pages/dashboard_page.h"

DashboardPage::DashboardPage(QWidget *parent)
    : PlaceholderPage(QStringLiteral("Dashboard"), parent)
{
    setObjectName(QStringLiteral("DashboardPage"));
}
