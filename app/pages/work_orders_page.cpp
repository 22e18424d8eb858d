/*
 * Placeholder for work orders; openNewAtStart is recorded for callers to read and opens nothing
 * here.
 */
#include "pages/work_orders_page.h"

WorkOrdersPage::WorkOrdersPage(Company company, bool openNewAtStart, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Commesse"), parent)
    , m_company(std::move(company))
    , m_openNewAtStart(openNewAtStart)
{
    setObjectName(QStringLiteral("WorkOrdersPage"));
}
