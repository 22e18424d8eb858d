#pragma once

#include "pages/safe/safe_view.h"

class SafeScreen;

// The PIN screen: the recovery code while restoring, the dots and the on-screen keypad; digits,
// Backspace and Enter typed on the keyboard work as the keypad and the main button.
class SafePinView final : public SafeView
{
    Q_OBJECT

public:
    // `frame`: the page, whose other controls keep the focus the user gave them.
    SafePinView(SafeScreen &screen, QWidget *frame);

    void refresh() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_frame;
    class QLabel *m_codeLabel;
    class QLabel *m_heading;
    class QLabel *m_explanation;
    class QLabel *m_dots;
    QList<class QPushButton *> m_keys;
    class QPushButton *m_main;
};
