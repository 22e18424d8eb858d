#pragma once

#include "pages/safe/safe_view.h"

class SafeScreen;

// The areas the user may open, and the buttons that create the missing ones.
class SafeAreasView final : public SafeView
{
    Q_OBJECT

public:
    explicit SafeAreasView(SafeScreen &screen);

    void refresh() override;

private:
    class QVBoxLayout *m_cards;
    class QPushButton *m_createPersonal;
    class QPushButton *m_createCompany;
};
