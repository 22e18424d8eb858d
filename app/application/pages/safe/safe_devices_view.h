#pragma once

#include <QWidget>

class SafePage;

// The users or devices of the open area, and granting, linking or revoking the selected one.
class SafeDevicesView final : public QWidget
{
    Q_OBJECT

public:
    explicit SafeDevicesView(SafePage *page);

    // Shows the page's state as it is now.
    void refresh();

private:
    SafePage *m_page;
    class QLabel *m_heading;
    class QWidget *m_list;
    class QWidget *m_detail;
    class QLabel *m_rowTitle;
    class QLabel *m_compareText;
    class QLabel *m_fingerprint;
    class QCheckBox *m_compared;
    class QComboBox *m_access;
    class QPushButton *m_authorize;
    class QPushButton *m_revoke;
    class QPushButton *m_backToList;
};
