#pragma once

#include "models/company/company.h"

#include <QFrame>

class QPushButton;

// The dashboard's card "Comunicazioni". Without the board-view right it is not shown at all
// (no gap either); with it, "Leggi" opens the company's notice board above the dashboard.
class CompanyBoardPanel final : public QFrame
{
    Q_OBJECT

public:
    CompanyBoardPanel(Company company, bool canViewBoard, QWidget *parent = nullptr);

    bool canViewBoard() const { return m_canViewBoard; }
    QPushButton *readButton() const { return m_read; }
    void openBoard();

private:
    Company m_company;
    bool m_canViewBoard;
    QPushButton *m_read = nullptr;
};
