/*
 * Builds the import placeholder, titled "Importa clienti" for customers and "Importa impianti" for
 * systems, and keeps the company and the entity type.
 */
#include "pages/import_data_page.h"

ImportDataPage::ImportDataPage(Company company, ImportEntityType entityType, QWidget *parent)
    : PlaceholderPage(entityType == ImportEntityType::Customers ? QStringLiteral("Importa clienti")
                                                                : QStringLiteral("Importa impianti"),
                      parent)
    , m_company(std::move(company))
    , m_entityType(entityType)
{
    setObjectName(QStringLiteral("ImportDataPage"));
}
