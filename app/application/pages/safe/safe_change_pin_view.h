/*
 * Shows the PIN change form, whose save and cancel buttons refresh() enables while nothing is
 * busy.
 */
#pragma once

#include "pages/safe/safe_view.h"

class SafeScreen;

// The account-wide PIN change.
class SafeChangePinView final : public SafeView
{
    Q_OBJECT

public:
    explicit SafeChangePinView(SafeScreen &screen);

    void refresh() override;

private:
    class QPushButton *m_save;
    class QPushButton *m_cancel;
};
