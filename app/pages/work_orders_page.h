#pragma once

#include "models/company.h"
#include "pages/placeholder_page.h"

// The work orders of one company. Stands in until its own subsystem replaces it; it keeps
// what it was opened with so the way it was reached can be checked.
class WorkOrdersPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    WorkOrdersPage(Company company, bool openNewAtStart, QWidget *parent = nullptr);

    const Company &company() const { return m_company; }
    bool openNewAtStart() const { return m_openNewAtStart; }

private:
    Company m_company;
    bool m_openNewAtStart;
};
