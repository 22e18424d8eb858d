/*
 * Placeholder titled "Autorizzazioni" that holds its company and performs no vault setup.
 */
#include "pages/vault_setup_page.h"

VaultSetupPage::VaultSetupPage(Company company, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Autorizzazioni"), parent)
    , m_company(std::move(company))
{
    setObjectName(QStringLiteral("VaultSetupPage"));
}
