/*
 * Placeholder titled "Cassaforte" that keeps the company it was opened for.
 */
#include "pages/safe_page.h"

SafePage::SafePage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Cassaforte"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("SafePage"));
}
