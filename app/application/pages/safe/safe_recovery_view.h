#pragma once

#include <QWidget>

class SafePage;

// A prepared recovery code, shown once, and saving its file.
class SafeRecoveryView final : public QWidget
{
    Q_OBJECT

public:
    explicit SafeRecoveryView(SafePage *page);

    // Shows the page's state as it is now.
    void refresh();

private:
    SafePage *m_page;
    class QLabel *m_text;
    class QLabel *m_code;
    class QCheckBox *m_kept;
    class QPushButton *m_save;
};
