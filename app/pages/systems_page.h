#pragma once

#include "models/company.h"
#include "pages/placeholder_page.h"

// The list of installed systems of one company ("Elenco impianti"). Stands in until its own
// subsystem replaces it; it keeps what it was opened with so the way it was reached can be
// checked. The sidebar passes `flag` as false; its meaning comes with the page itself.
class SystemsPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    SystemsPage(Company company, bool flag, QWidget *parent = nullptr);

    const Company &company() const { return m_company; }
    bool flag() const { return m_flag; }

private:
    Company m_company;
    bool m_flag;
};
