#include "screen/navigator.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedLayout>

#include <coroutine>

// Shared by a push's coroutine and the stack entry, so either may go first.
struct Navigator::ResultSlot
{
    QVariant result;
    bool completed = false;
    std::coroutine_handle<> waiter;

    void complete(const QVariant &value)
    {
        if (completed)
            return;
        result = value;
        completed = true;
        if (waiter) {
            // Resumed from the event loop, never inside pop(): the popping page's own handler
            // must return before the page below carries on.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle = std::exchange(waiter, nullptr)] { handle.resume(); },
                Qt::QueuedConnection);
        }
    }
};

struct Navigator::ResultAwaiter
{
    std::shared_ptr<ResultSlot> slot;
    bool await_ready() const noexcept { return slot->completed; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { slot->waiter = handle; }
    QVariant await_resume() const { return slot->result; }
};

namespace {

QPointer<Navigator> s_rootNavigator;
// Set on a page taken off its navigator (see hasLeft).
constexpr char kNavigatorLeftProperty[] = "morvaneNavigatorLeft";

// The innermost navigator around `widget` with a page to close, else the root navigator when it
// shares the window and has one.
Navigator *backTarget(const QWidget *widget)
{
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        auto *navigator = qobject_cast<Navigator *>(const_cast<QWidget *>(at));
        if (navigator && navigator->canPop())
            return navigator;
    }
    Navigator *root = s_rootNavigator;
    if (root && root->canPop() && widget && root->window() == widget->window())
        return root;
    return nullptr;
}

// A dialog or pop-up keeps its own ways out (Escape rejects a dialog, closes a menu).
bool inOwnWindow(const QWidget *widget)
{
    const QWidget *window = widget->window();
    return qobject_cast<const QDialog *>(window) || window->windowType() == Qt::Popup;
}

bool isAltLeft(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->key() == Qt::Key_Left && (key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
}

// Sees what no page handles: the mouse's back button (no control uses it), back keys that reached
// the window unhandled (no focus inside a navigator), and Alt+Left before the focused control:
// lists, tables and scroll areas take Left with any modifier, and no control edits with Alt+Left.
class BackFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (isAltLeft(event) && widget == QApplication::focusWidget() && !inOwnWindow(widget)) {
            Navigator *target = backTarget(widget);
            if (!target)
                return false;
            if (event->type() == QEvent::ShortcutOverride) {
                // Keeps the key from the control and from shortcuts; the press comes next.
                event->accept();
                return false;
            }
            target->goBack();
            event->accept();
            return true;
        }
        const bool mouse = event->type() == QEvent::MouseButtonPress;
        const bool key = event->type() == QEvent::KeyPress;
        if ((!mouse && !key) || !Navigator::isBackEvent(event))
            return false;
        if (inOwnWindow(widget) || (key && !widget->isWindow()))
            return false;
        Navigator *target = backTarget(mouse ? widget : QApplication::focusWidget());
        if (!target && key)
            target = backTarget(widget);
        if (!target)
            return false;
        target->goBack();
        event->accept();
        return true;
    }
};

// Holds a page's back handler as a child of the page, so it goes with the page.
class BackHandler final : public QObject
{
public:
    BackHandler(std::function<bool()> handler, QObject *page)
        : QObject(page)
        , handler(std::move(handler))
    {
        setObjectName(QStringLiteral("morvaneBackHandler"));
    }
    std::function<bool()> handler;
};

void installBackFilter()
{
    static QPointer<BackFilter> filter;
    if (filter || !qApp)
        return;
    filter = new BackFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    installBackFilter();
}

bool Navigator::isBackEvent(const QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        return static_cast<const QMouseEvent *>(event)->button() == Qt::BackButton;
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
           || (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier);
}

void Navigator::keyPressEvent(QKeyEvent *event)
{
    // Reached only when nothing inside the page took the key.
    if (canPop() && isBackEvent(event)) {
        goBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Navigator::goBack()
{
    if (!canPop())
        return;
    QWidget *top = currentPage();
    if (auto *holder =
            top ? top->findChild<BackHandler *>(QStringLiteral("morvaneBackHandler"), Qt::FindDirectChildrenOnly)
                : nullptr) {
        // A copy: the handler may replace itself or delete the page.
        const std::function<bool()> handler = holder->handler;
        if (handler && handler())
            return;
        if (currentPage() != top) // the handler moved on by itself
            return;
    }
    pop();
}

void Navigator::setBackHandler(QWidget *page, std::function<bool()> handler)
{
    if (!page)
        return;
    delete page->findChild<BackHandler *>(QStringLiteral("morvaneBackHandler"), Qt::FindDirectChildrenOnly);
    if (handler)
        new BackHandler(std::move(handler), page);
}

void Navigator::followHome(QWidget *page, QPointer<Navigator> &followed, std::function<void()> home)
{
    Navigator *navigator = of(page);
    if (!navigator || navigator == followed)
        return;
    if (followed)
        disconnect(followed, &Navigator::wentHome, page, nullptr);
    followed = navigator;
    connect(navigator, &Navigator::wentHome, page, [page, home = std::move(home)] {
        // Said after the pop: the page is (inside) the first page, not a page that went.
        if (page->isVisible())
            home();
    });
}

Navigator::~Navigator()
{
    // Pushes still waiting learn that their page is gone.
    for (Entry &entry : m_entries)
        entry.slot->complete(QVariant());
}

Navigator *Navigator::root()
{
    return s_rootNavigator;
}

void Navigator::setRoot(Navigator *navigator)
{
    s_rootNavigator = navigator;
}

bool Navigator::hasLeft(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w->property(kNavigatorLeftProperty).toBool())
            return true;
    return false;
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w))
            return navigator;
    }
    return nullptr;
}

void Navigator::setFirstPage(QWidget *page)
{
    QWidget *old = m_firstPage;
    m_firstPage = page;
    m_stack->insertWidget(0, page);
    if (old) {
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    if (m_entries.isEmpty()) {
        m_stack->setCurrentWidget(page);
        emit currentPageChanged(page);
    }
}

QCoro::Task<QVariant> Navigator::push(QWidget *page)
{
    if (!page) // nothing to show (a section that cannot open here): done at once
        co_return QVariant();
    auto slot = std::make_shared<ResultSlot>();
    m_entries.append(Entry{page, slot});
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    // The keys go to the new page: the way back works before anything in it was clicked.
    if (isVisible() && !isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    emit currentPageChanged(page);
    // Nothing of `this` is touched after the wait: the navigator may be gone by then.
    // A named awaiter: GCC 12 destroys a temporary awaiter of `co_return co_await` twice.
    ResultAwaiter awaiter{std::move(slot)};
    const QVariant result = co_await awaiter;
    co_return result;
}

void Navigator::removeTop(const QVariant &result)
{
    Entry entry = m_entries.takeLast();
    if (entry.page) {
        m_stack->removeWidget(entry.page);
        entry.page->hide();
        entry.page->setProperty(kNavigatorLeftProperty, true);
        // Usually called from one of the page's own handlers.
        entry.page->deleteLater();
    }
    entry.slot->complete(result);
}

void Navigator::pop(const QVariant &result)
{
    if (m_entries.isEmpty())
        return;
    removeTop(result);
    QWidget *current = currentPage();
    if (current)
        m_stack->setCurrentWidget(current);
    emit currentPageChanged(current);
}

void Navigator::popToFirst()
{
    if (m_entries.isEmpty())
        return;
    while (!m_entries.isEmpty())
        removeTop(QVariant());
    if (m_firstPage)
        m_stack->setCurrentWidget(m_firstPage);
    emit currentPageChanged(m_firstPage);
}

void Navigator::goHome()
{
    popToFirst();
    emit wentHome();
}

int Navigator::depth() const
{
    return int(m_entries.size()) + (m_firstPage ? 1 : 0);
}

QWidget *Navigator::currentPage() const
{
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (it->page)
            return it->page;
    }
    return m_firstPage;
}
