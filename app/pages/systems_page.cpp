/*
 * Placeholder for installed systems that stores the company and the flag, reading neither.
 */
#include "pages/systems_page.h"

SystemsPage::SystemsPage(Company company, bool flag, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Impianti"), parent)
    , m_company(std::move(company))
    , m_flag(flag)
{
    setObjectName(QStringLiteral("SystemsPage"));
}
