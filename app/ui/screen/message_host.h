#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class QFrame;
class QLabel;
class QPushButton;
class Timer;

struct SnackBarAction
{
    QString label;
    std::function<void()> onPressed;
};

// Snack bars along the bottom of a window, one at a time: a snack bar shown while another is on
// screen waits for it to go.
class MessageHost final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    // Lays itself over the bottom of `window`. Time comes from `clock`, or from Platform::clock().
    explicit MessageHost(QWidget *window, Clock *clock = nullptr);
    ~MessageHost() override;

    // The host of the window that holds `widget`; in a dialog without one, a host made on the
    // dialog; else the root view's host (null while there is none).
    static MessageHost *of(const QWidget *widget);
    // The root view's message host; null while no root view exists.
    static MessageHost *root();
    static void setRoot(MessageHost *host);

    void showSnackBar(const QString &text, std::chrono::milliseconds duration = kDefaultDuration,
                      std::optional<SnackBarAction> action = std::nullopt);
    // Snack bars stand above `widget` (a dialog's action buttons) while it shows, never over it:
    // a click meant for it must not land on a bar.
    void keepClear(QWidget *widget);
    // A bar without an action lets clicks through to what lies under it (a dialog's fields).
    void letClicksThrough(bool through);

    // The one on screen goes and the next waiting one, if any, comes up.
    void hideCurrentSnackBar();
    // The one on screen and every waiting one go.
    void removeAll();

    QStringList visibleTexts() const; // what is on screen now (at most one)
    int pendingCount() const { return int(m_pending.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Pending
    {
        QString text;
        std::chrono::milliseconds duration;
        std::optional<SnackBarAction> action;
    };

    void showNext();
    void place();
    void pressAction();

    Clock *m_clock;
    QList<Pending> m_pending;
    std::optional<Pending> m_current;
    std::unique_ptr<Timer> m_expiry;
    QPointer<QWidget> m_keepClear;
    bool m_clicksThrough = false;
    QFrame *m_bar;
    QLabel *m_label;
    QPushButton *m_actionButton;
};
