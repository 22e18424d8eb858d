#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QPushButton;

// A sheet that slides up from the bottom of `host` over a dimmed backdrop: a drag handle, the
// header "Menu" with a close button and a scrolling list of entries. It opens at 62 % of the
// host's height and can be dragged between 38 % and 90 %. Choosing an entry closes the sheet
// first and then runs the entry's action; the close button, a tap on the backdrop and Escape
// close it with nothing run.
class MobileMenuSheet final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal kInitialFraction = 0.62;
    static constexpr qreal kMinFraction = 0.38;
    static constexpr qreal kMaxFraction = 0.90;

    struct Entry
    {
        QString icon; // a name in the icon set
        QString label;
        std::function<void()> action;
    };

    MobileMenuSheet(QWidget *host, QList<Entry> entries);

    QStringList labels() const;
    // Chooses the entry with `label` as a tap would; false when there is none.
    bool choose(const QString &label);
    qreal fraction() const { return m_fraction; }
    // Drags the sheet by `dy` pixels (negative: up, taller), within its limits.
    void dragBy(int dy);
    void dismiss();
    QWidget *panel() const;

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    void run(int index);

    QPointer<QWidget> m_host;
    QList<Entry> m_entries;
    QList<QPushButton *> m_buttons;
    QFrame *m_panel;
    QWidget *m_handle;
    qreal m_fraction = kInitialFraction;
    int m_dragStartY = -1;
    bool m_closing = false;
};
