#pragma once

#include "models/company.h"
#include "pages/placeholder_page.h"

// The credential vault's devices of one company. Stands in until the vault is
// built; it keeps the company it was opened for.
class VaultSetupPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit VaultSetupPage(Company company, QWidget *parent = nullptr);

    const Company &company() const { return m_company; }

private:
    Company m_company;
};
