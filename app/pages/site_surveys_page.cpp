/*
 * Placeholder for site surveys that keeps its company and stores openNewAtStart without acting on
 * it.
 */
#include "pages/site_surveys_page.h"

SiteSurveysPage::SiteSurveysPage(Company company, bool openNewAtStart, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Sopralluoghi"), parent)
    , m_company(std::move(company))
    , m_openNewAtStart(openNewAtStart)
{
    setObjectName(QStringLiteral("SiteSurveysPage"));
}
