#pragma once

#include "models/company.h"
#include "pages/placeholder_page.h"

#include <QString>
#include <optional>

// The documents of one company; opened without customer, system or flags it is the documents hub.
// Stands in until its own subsystem replaces it; it keeps what it was opened with so the way it
// was reached can be checked.
class DocumentsPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    DocumentsPage(Company company, std::optional<QString> customerId, std::optional<QString> systemId, bool embedded,
                  std::optional<QString> titleSuffix, bool openUploadAtStart, bool unassignedOnly,
                  QWidget *parent = nullptr);

    const Company &company() const { return m_company; }
    const std::optional<QString> &customerId() const { return m_customerId; }
    const std::optional<QString> &systemId() const { return m_systemId; }
    bool embedded() const { return m_embedded; }
    const std::optional<QString> &titleSuffix() const { return m_titleSuffix; }
    bool openUploadAtStart() const { return m_openUploadAtStart; }
    bool unassignedOnly() const { return m_unassignedOnly; }

private:
    Company m_company;
    std::optional<QString> m_customerId;
    std::optional<QString> m_systemId;
    bool m_embedded;
    std::optional<QString> m_titleSuffix;
    bool m_openUploadAtStart;
    bool m_unassignedOnly;
};
