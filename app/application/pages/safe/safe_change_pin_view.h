#pragma once

#include <QWidget>

class SafePage;

// The account-wide PIN change.
class SafeChangePinView final : public QWidget
{
    Q_OBJECT

public:
    explicit SafeChangePinView(SafePage *page);

    // Shows the page's state as it is now.
    void refresh();

private:
    SafePage *m_page;
    class QPushButton *m_save;
    class QPushButton *m_cancel;
};
