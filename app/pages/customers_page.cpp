/*
 * Builds the "Clienti" placeholder and moves the given company into it.
 */
#include "pages/customers_page.h"

CustomersPage::CustomersPage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Clienti"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("CustomersPage"));
}
