#pragma once

#include "pages/safe/safe_view.h"

class SafeScreen;

// This device has no key for the chosen area yet: how to link it from an authorised device.
class SafeLinkView final : public SafeView
{
    Q_OBJECT

public:
    explicit SafeLinkView(SafeScreen &screen);

    void refresh() override;

private:
    class QLabel *m_steps;
    class QLabel *m_fingerprint;
    class QPushButton *m_verify;
    class QPushButton *m_back;
};
