#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class SafeScreen;

// One labelled field of an entry with its buttons: show or hide (secret fields), copy (secret
// fields and "Utente") and paste (when the field may be written).
class SafeField final : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        bool locked = false;
        bool secret = false;
        // The generated password keeps its own shown flag; every other secret field the page's.
        bool ownShownFlag = false;
    };

    SafeField(SafeScreen &screen, const QString &label, QLineEdit *field, Options options);
    SafeField(SafeScreen &screen, const QString &label, QPlainTextEdit *field, Options options);

    // The details show the same fields locked, and the notes under another label.
    void setLocked(bool locked) { m_options.locked = locked; }
    void setLabel(const QString &label);

    // Re-reads busy, writable and shown from the screen.
    void refresh();

private:
    void build(const QString &label, QWidget *field);
    QString text() const;

    SafeScreen *m_screen;
    QString m_label;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_text = nullptr;
    Options m_options;
    class QLabel *m_caption = nullptr;
    QToolButton *m_show = nullptr;
    QToolButton *m_copy = nullptr;
    QToolButton *m_paste = nullptr;
};
