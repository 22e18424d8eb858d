#pragma once

#include "pages/placeholder_page.h"

#include <QString>
#include <optional>

// The ticket desk: a customer contact's portal without a company, the staff desk with one. Stands in until its own
// subsystem replaces it; it keeps what it was opened with so the way it was reached can be checked.
class SelfTicketsPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    SelfTicketsPage(std::optional<QString> companyId, std::optional<QString> customerId, bool canManage,
                    QWidget *parent = nullptr);

    const std::optional<QString> &companyId() const { return m_companyId; }
    const std::optional<QString> &customerId() const { return m_customerId; }
    bool canManage() const { return m_canManage; }

private:
    std::optional<QString> m_companyId;
    std::optional<QString> m_customerId;
    bool m_canManage;
};
