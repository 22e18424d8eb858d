/*
 * Builds the "Documenti" placeholder from a company, three optional texts and three flags. The
 * customer comes before the system here, the reverse of InterventionsPage, and both have the same
 * type, so swapped arguments still compile.
 */
#include "pages/documents_page.h"

DocumentsPage::DocumentsPage(Company company, std::optional<QString> customerId, std::optional<QString> systemId,
                             bool embedded, std::optional<QString> titleSuffix, bool openUploadAtStart,
                             bool unassignedOnly, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Documenti"), parent)
    , m_company(std::move(company))
    , m_customerId(std::move(customerId))
    , m_systemId(std::move(systemId))
    , m_embedded(embedded)
    , m_titleSuffix(std::move(titleSuffix))
    , m_openUploadAtStart(openUploadAtStart)
    , m_unassignedOnly(unassignedOnly)
{
    setObjectName(QStringLiteral("DocumentsPage"));
}
