#pragma once

#include "models/company.h"
#include "pages/placeholder_page.h"

#include <QString>
#include <optional>

// The company chat and notice board. Stands in until its own subsystem replaces it; it keeps
// what it was opened with so the way it was reached can be checked.
class CommunicationsPage final : public PlaceholderPage
{
    Q_OBJECT

public:
    CommunicationsPage(Company company, std::optional<QString> selfTicketId, bool board, QWidget *parent = nullptr);

    const Company &company() const { return m_company; }
    const std::optional<QString> &selfTicketId() const { return m_selfTicketId; }
    bool board() const { return m_board; }

private:
    Company m_company;
    std::optional<QString> m_selfTicketId;
    bool m_board;
};
