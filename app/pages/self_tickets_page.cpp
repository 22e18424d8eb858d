/*
 * Placeholder for tickets that stores both optional ids and the manage flag as given; an absent id
 * stays distinct from an empty one.
 */
#include "pages/self_tickets_page.h"

SelfTicketsPage::SelfTicketsPage(std::optional<QString> companyId, std::optional<QString> customerId, bool canManage,
                                 QWidget *parent)
    : PlaceholderPage(QStringLiteral("Ticket"), parent)
    , m_companyId(std::move(companyId))
    , m_customerId(std::move(customerId))
    , m_canManage(canManage)
{
    setObjectName(QStringLiteral("SelfTicketsPage"));
}
