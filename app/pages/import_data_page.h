#pragma once

#include "models/company.h"
#include "pages/placeholder_page.h"

// What an import writes.
enum class ImportEntityType { Customers, Systems };

// Imports customers or systems into the company from a CSV or spreadsheet file. Stands in until
// its own subsystem replaces it; it keeps what it was opened with so the way it was reached can
// be checked.
class ImportDataPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    ImportDataPage(Company company, ImportEntityType entityType, QWidget *parent = nullptr);

    const Company &company() const { return m_company; }
    ImportEntityType entityType() const { return m_entityType; }

private:
    Company m_company;
    ImportEntityType m_entityType;
};
