/*
 * Shows short messages one at a time in a bar near the bottom of a window. New messages join
 * m_pending, and showNext() moves the front one into m_current, starts its timer and places the
 * bar. Expiry, a pressed action and removeAll() all go through hideCurrentSnackBar(), which brings
 * up the next message or hides the bar. An empty m_current means that nothing is showing.
 */
#include "screen/message_host.h"

#include <QPointer>

#include "platform/clock.h"
#include "platform/platform.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kWindowMargin = 16;
constexpr int kMaxWidth = 640;
constexpr int kClearGap = 8;
} // namespace

MessageHost::MessageHost(QWidget *window, Clock *clock)
    : QWidget(window)
    , m_clock(clock)
    , m_bar(new QFrame(this))
    , m_label(new QLabel(m_bar))
    , m_actionButton(new QPushButton(m_bar))
{
    setObjectName(QStringLiteral("MessageHost"));
    m_bar->setObjectName(QStringLiteral("SnackBar"));
    m_bar->setStyleSheet(QStringLiteral("#SnackBar { background: #323232; border-radius: 4px; }"
                                        "#SnackBar QLabel { color: #ffffff; }"
                                        "#SnackBar QPushButton { color: #90caf9; border: none; font-weight: bold; }"));
    m_label->setObjectName(QStringLiteral("SnackBarText"));
    m_label->setWordWrap(true);
    m_actionButton->setObjectName(QStringLiteral("SnackBarAction"));
    m_actionButton->setFlat(true);
    m_actionButton->setCursor(Qt::PointingHandCursor);
    connect(m_actionButton, &QPushButton::clicked, this, &MessageHost::pressAction);

    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(16, 12, 8, 12);
    barLayout->addWidget(m_label, 1);
    barLayout->addWidget(m_actionButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar);

    // Hidden explicitly, because a child widget otherwise appears together with its window.
    hide();
    // The host sits in no layout of the window, so watching the window's resize events is how it
    // learns to move.
    if (window)
        window->installEventFilter(this);
}

MessageHost::~MessageHost() = default;

namespace {

// Does not own the host; it turns null by itself when the host is destroyed.
QPointer<MessageHost> s_rootMessageHost;

} // namespace

MessageHost *MessageHost::root()
{
    return s_rootMessageHost;
}

void MessageHost::setRoot(MessageHost *host)
{
    s_rootMessageHost = host;
}

MessageHost *MessageHost::of(const QWidget *widget)
{
    // The nearest host wins. The walk goes past a dialog to the widget it was opened over, so a
    // host found there is used before one is made for the dialog.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *host = w->findChild<MessageHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    if (!widget)
        return nullptr;
    // A dialog opens over the top-level window, which holds no host of its own: its messages
    // (a refused save, a failure) go on the dialog itself, where the user is looking.
    if (auto *dialog = qobject_cast<QDialog *>(widget->window())) {
        // As a direct child of the dialog it is found by the loop above next time, so later
        // messages share its queue, and it is deleted with the dialog.
        auto *host = new MessageHost(dialog);
        // Over a dialog's fields and buttons a bar takes no click away from them.
        host->letClicksThrough(true);
        return host;
    }
    return s_rootMessageHost;
}

void MessageHost::showSnackBar(const QString &text, std::chrono::milliseconds duration,
                               std::optional<SnackBarAction> action)
{
    // The duration starts to count when the message is shown, not while it waits here.
    m_pending.append(Pending{text, duration, std::move(action)});
    if (!m_current)
        showNext();
}

void MessageHost::hideCurrentSnackBar()
{
    m_expiry.reset();
    m_current.reset();
    showNext();
}

void MessageHost::removeAll()
{
    // The queue goes first, or hiding the current message would bring up the next one.
    m_pending.clear();
    hideCurrentSnackBar();
}

QStringList MessageHost::visibleTexts() const
{
    if (!m_current)
        return {};
    return {m_current->text};
}

void MessageHost::showNext()
{
    if (m_pending.isEmpty()) {
        hide();
        return;
    }
    m_current = m_pending.takeFirst();
    m_label->setText(m_current->text);
    m_actionButton->setVisible(m_current->action.has_value());
    if (m_current->action)
        m_actionButton->setText(m_current->action->label);
    // Its action must take clicks; a bar without one may let them through.
    setAttribute(Qt::WA_TransparentForMouseEvents, m_clicksThrough && !m_current->action);
    Clock &clock = m_clock ? *m_clock : Platform::clock();
    // Dropping the timer from inside its own handler is allowed (see Timer).
    m_expiry = clock.createTimer([this] { hideCurrentSnackBar(); });
    m_expiry->start(m_current->duration);
    // Placed after the text and button are set, since the bar's height depends on them.
    place();
    show();
    raise();
}

void MessageHost::keepClear(QWidget *widget)
{
    // Passing null lets the bar return to the window's bottom edge.
    m_keepClear = widget;
    if (m_current)
        place();
}

void MessageHost::letClicksThrough(bool through)
{
    m_clicksThrough = through;
    setAttribute(Qt::WA_TransparentForMouseEvents, m_clicksThrough && m_current && !m_current->action);
}

void MessageHost::pressAction()
{
    if (!m_current || !m_current->action)
        return;
    // Copied out because hideCurrentSnackBar() clears m_current and the action with it. The
    // callback runs last, when a waiting message may already be showing.
    auto onPressed = m_current->action->onPressed;
    hideCurrentSnackBar();
    if (onPressed)
        onPressed();
}

void MessageHost::place()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    // A window 800 wide gives min(640, 768) = 640, starting at x = 80; one 400 wide gives 368,
    // starting at 16.
    const int width = qMin(kMaxWidth, window->width() - 2 * kWindowMargin);
    // The wrapped text makes the height depend on the width; heightForWidth() gives -1 when the
    // layout has no such dependence, and the size hint serves instead.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    int bottom = window->height() - kWindowMargin;
    // mapTo() needs the window to be an ancestor of the widget, hence the check. In a window 600
    // high with the widget's top at 520, bottom is min(584, 512) = 512, so a bar 60 high starts at
    // 452.
    if (m_keepClear && m_keepClear->isVisibleTo(window) && window->isAncestorOf(m_keepClear))
        bottom = std::min(bottom, m_keepClear->mapTo(window, QPoint(0, 0)).y() - kClearGap);
    setGeometry((window->width() - width) / 2, std::max(0, bottom - height), width, height);
}

bool MessageHost::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed and still reaches the window; a hidden bar needs no move, as
    // showNext() places it.
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_current)
        place();
    return QWidget::eventFilter(watched, event);
}
