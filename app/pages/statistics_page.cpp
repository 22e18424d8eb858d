/*
 * Placeholder for statistics; the base builds the widgets, this class keeps the company.
 */
#include "pages/statistics_page.h"

StatisticsPage::StatisticsPage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Statistiche"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("StatisticsPage"));
}
