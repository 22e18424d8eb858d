/*
 * Placeholder for rentals that moves the by-value company into its own member.
 */
#include "pages/rental_contracts_page.h"

RentalContractsPage::RentalContractsPage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Noleggi"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("RentalContractsPage"));
}
