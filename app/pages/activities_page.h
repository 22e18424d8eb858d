#pragma once

#include "models/company.h"
#include "pages/placeholder_page.h"

// The activities (time entries per technician) of one company. Stands in until its own subsystem replaces it; it keeps
// what it was opened with so the way it was reached can be checked.
class ActivitiesPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit ActivitiesPage(Company company, QWidget *parent = nullptr);

    const Company &company() const { return m_company; }

private:
    Company m_company;
};
