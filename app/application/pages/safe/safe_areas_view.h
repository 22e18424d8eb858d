#pragma once

#include <QWidget>

class SafePage;

// The areas the user may open, and the buttons that create the missing ones.
class SafeAreasView final : public QWidget
{
    Q_OBJECT

public:
    explicit SafeAreasView(SafePage *page);

    // Shows the page's state as it is now.
    void refresh();

private:
    SafePage *m_page;
    class QVBoxLayout *m_cards;
    class QPushButton *m_createPersonal;
    class QPushButton *m_createCompany;
};
