/*
 * Builds the "Richiesta materiale" placeholder and moves the given company into it.
 */
#include "pages/material_requests_page.h"

MaterialRequestsPage::MaterialRequestsPage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Richiesta materiale"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("MaterialRequestsPage"));
}
