/*
 * Builds the "Interventi" placeholder from a company, four optional texts and two flags. The
 * system comes before the customer, and the four texts share one type, so the compiler does not
 * notice when a caller swaps them.
 */
#include "pages/interventions_page.h"

InterventionsPage::InterventionsPage(Company company, std::optional<QString> systemId,
                                     std::optional<QString> customerId, std::optional<QString> titleSuffix,
                                     bool embedded, bool openNewAtStart, std::optional<QString> openInterventionId,
                                     QWidget *parent)
    : PlaceholderPage(QStringLiteral("Interventi"), parent)
    , m_company(std::move(company))
    , m_systemId(std::move(systemId))
    , m_customerId(std::move(customerId))
    , m_titleSuffix(std::move(titleSuffix))
    , m_embedded(embedded)
    , m_openNewAtStart(openNewAtStart)
    , m_openInterventionId(std::move(openInterventionId))
{
    setObjectName(QStringLiteral("InterventionsPage"));
}
