/*
 * Placeholder titled "Assistenza"; it grants no access itself and only holds the company.
 */
#include "pages/support_access_page.h"

SupportAccessPage::SupportAccessPage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Assistenza"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("SupportAccessPage"));
}
