/*
 * Builds the "Attività" placeholder and moves the given company into it.
 */
#include "pages/activities_page.h"

ActivitiesPage::ActivitiesPage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Attività"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("ActivitiesPage"));
}
