#pragma once

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

class QKeyEvent;
class QStackedLayout;

// A stack of pages inside a content area. The first page stays until it is replaced; every
// pushed page is owned by the navigator and deleted when it is popped. Escape, Alt+Left and the
// mouse's back button close the top pushed page (a dialog keeps its own Escape); Alt+Left does so
// even when the focused control would take the Left key itself.
//
// A page that awaits something re-checks itself after every co_await, since the user may have
// left it meanwhile (through its TaskScope, screen/task_scope.h):
//     const auto self = m_scope.self(this);
//     const QVariant saved = co_await navigator->push(new EditPage(...));
//     if (!self)
//         co_return;
class Navigator final : public QWidget
{
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The nearest navigator holding `widget`, or nullptr.
    static Navigator *of(const QWidget *widget);
    // The root view's navigator; null while no root view exists.
    static Navigator *root();
    static void setRoot(Navigator *navigator);

    // Puts `page` at the bottom of the stack, deleting the one it replaces.
    void setFirstPage(QWidget *page);

    // Shows `page` above the current one. Completes with the result given to pop(), or with an
    // invalid QVariant when the page goes by popToFirst() or with the navigator.
    QCoro::Task<QVariant> push(QWidget *page);

    // Removes the top page (never the first one) and completes its push with `result`.
    void pop(const QVariant &result = QVariant());
    // Removes every page above the first one.
    void popToFirst();
    // The user's way home (the toolbar's Home): every page above the first one removed, and
    // wentHome() said, so a first page that is already shown can go back to its opening view.
    void goHome();
    // The user's way back (back arrow, Escape, Alt+Left, the mouse's back button): the top page's
    // back handler is asked first and may keep the page (say, to close something inside it);
    // otherwise the top page is popped.
    void goBack();
    // Sets what `page` does when the user goes back while it is on top: return true when the
    // handler took care of it, false to let the page be popped. An empty handler removes it.
    static void setBackHandler(QWidget *page, std::function<bool()> handler);
    // For a first page, from its showEvent: runs `home` at each wentHome() of the navigator it is
    // shown in, while it is visible. `followed` is the page's own note of that navigator, so a show
    // in the same one connects nothing more and a show in another moves the connection there.
    static void followHome(QWidget *page, QPointer<Navigator> &followed, std::function<void()> home);
    // Whether `widget`'s page has been taken off its navigator: it stays until the event loop
    // deletes it, and what it would start on its own by then (an opener at start) stays unstarted.
    static bool hasLeft(const QWidget *widget);

    bool canPop() const { return !m_entries.isEmpty(); }
    int depth() const; // pages on the stack, the first one included
    QWidget *currentPage() const;
    QWidget *firstPage() const { return m_firstPage; }

    // Whether `event` is the desktop's way back: Escape, Alt+Left, or the mouse's back button.
    static bool isBackEvent(const QEvent *event);

signals:
    void currentPageChanged(QWidget *page);
    void wentHome();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct ResultSlot;
    struct ResultAwaiter;
    struct Entry
    {
        QPointer<QWidget> page;
        std::shared_ptr<ResultSlot> slot;
    };

    void removeTop(const QVariant &result);

    QStackedLayout *m_stack;
    QPointer<QWidget> m_firstPage;
    QList<Entry> m_entries;
};
