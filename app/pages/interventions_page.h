#pragma once

#include "models/company.h"
#include "pages/placeholder_page.h"

#include <QString>
#include <optional>

// The interventions of one company. Stands in until its own subsystem replaces it; it keeps
// what it was opened with so the way it was reached can be checked.
class InterventionsPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    InterventionsPage(Company company, std::optional<QString> systemId, std::optional<QString> customerId,
                      std::optional<QString> titleSuffix, bool embedded, bool openNewAtStart,
                      std::optional<QString> openInterventionId, QWidget *parent = nullptr);

    const Company &company() const { return m_company; }
    const std::optional<QString> &systemId() const { return m_systemId; }
    const std::optional<QString> &customerId() const { return m_customerId; }
    const std::optional<QString> &titleSuffix() const { return m_titleSuffix; }
    bool embedded() const { return m_embedded; }
    bool openNewAtStart() const { return m_openNewAtStart; }
    const std::optional<QString> &openInterventionId() const { return m_openInterventionId; }

private:
    Company m_company;
    std::optional<QString> m_systemId;
    std::optional<QString> m_customerId;
    std::optional<QString> m_titleSuffix;
    bool m_embedded;
    bool m_openNewAtStart;
    std::optional<QString> m_openInterventionId;
};
