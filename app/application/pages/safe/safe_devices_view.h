#pragma once

#include "pages/safe/safe_view.h"

class SafeScreen;

// The users or devices of the open area, and granting, linking or revoking the selected one.
class SafeDevicesView final : public SafeView
{
    Q_OBJECT

public:
    explicit SafeDevicesView(SafeScreen &screen);

    void refresh() override;

private:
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
