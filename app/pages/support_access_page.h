#pragma once

#include "models/company.h"
#include "pages/placeholder_page.h"

// Where an owner or administrator grants the support staff time-limited, read-only access to the
// company's data. Stands in until its own subsystem replaces it; it keeps the company it was
// opened for.
class SupportAccessPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    explicit SupportAccessPage(Company company, QWidget *parent = nullptr);

    const Company &company() const { return m_company; }

private:
    Company m_company;
};
