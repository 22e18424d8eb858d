#pragma once

#include <QWidget>

class SafePage;

// The PIN screen: the recovery code while restoring, the dots and the on-screen keypad; digits,
// Backspace and Enter typed on the keyboard work as the keypad and the main button.
class SafePinView final : public QWidget
{
    Q_OBJECT

public:
    explicit SafePinView(SafePage *page);

    // Shows the page's state as it is now.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    SafePage *m_page;
    class QLabel *m_codeLabel;
    class QLabel *m_heading;
    class QLabel *m_explanation;
    class QLabel *m_dots;
    QList<class QPushButton *> m_keys;
    class QPushButton *m_main;
};
