#pragma once

#include "pages/safe/safe_view.h"

class SafeScreen;

// A prepared recovery code, shown once, and saving its file.
class SafeRecoveryView final : public SafeView
{
    Q_OBJECT

public:
    explicit SafeRecoveryView(SafeScreen &screen);

    void refresh() override;

private:
    class QLabel *m_text;
    class QLabel *m_code;
    class QCheckBox *m_kept;
    class QPushButton *m_save;
};
