/*
 * Builds the "Chat" placeholder from a company, an optional ticket id and the board flag; the
 * sidebar passes no ticket and false.
 */
#include "pages/communications_page.h"

CommunicationsPage::CommunicationsPage(Company company, std::optional<QString> selfTicketId, bool board,
                                       QWidget *parent)
    : PlaceholderPage(QStringLiteral("Chat"), parent)
    , m_company(std::move(company))
    , m_selfTicketId(std::move(selfTicketId))
    , m_board(board)
{
    setObjectName(QStringLiteral("CommunicationsPage"));
}
