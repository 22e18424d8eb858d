#pragma once

#include <QWidget>

class SafePage;

// This device has no key for the chosen area yet: how to link it from an authorised device.
class SafeLinkView final : public QWidget
{
    Q_OBJECT

public:
    explicit SafeLinkView(SafePage *page);

    // Shows the page's state as it is now.
    void refresh();

private:
    SafePage *m_page;
    class QLabel *m_steps;
    class QLabel *m_fingerprint;
    class QPushButton *m_verify;
    class QPushButton *m_back;
};
