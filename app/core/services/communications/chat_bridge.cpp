/*
 * Matches commands sent to a chat page with answers that arrive later as separate messages, and
 * keeps the page's last snapshot, error and overlay state. command() files a Pending under a new
 * id, starts its time-out, hands the envelope to the sender and suspends; receive() finds that
 * Pending by the id in the result. A result, a failed delivery, the time-out and dispose() all go
 * through settlePending, where the first one wins. A sender must be set before the first command,
 * and after dispose() messages are ignored and commands refused.
 */
#include "services/communications/chat_bridge.h"

#include "backend_client/backend_exception.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "utils/app_exception.h"

#include <QPointer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <utility>

// One command's answer, settled once: by the page's result, a failure, the time-out or disposal.
struct ChatBridge::Pending
{
    bool done = false;
    QJsonObject result;
    std::exception_ptr failure;
    // Null until the command suspends. If the answer comes earlier, there is nothing to resume and
    // await_ready finds done already set.
    std::coroutine_handle<> waiter;
    std::unique_ptr<Timer> timeout;
};

namespace {

using Pending = ChatBridge::Pending;

// Settling resumes the waiting command last, so nothing of the bridge is touched afterwards.
void settlePending(const std::shared_ptr<Pending> &pending, QJsonObject result, std::exception_ptr failure)
{
    // Null comes from a weak pointer whose command has ended; done covers a second settlement,
    // such as a delivery that fails after the result arrived.
    if (!pending || pending->done)
        return;
    pending->done = true;
    pending->result = std::move(result);
    pending->failure = std::move(failure);
    pending->timeout.reset();
    // The handle is cleared before it is resumed, so it cannot be resumed twice. resume() runs the
    // rest of the command inside this call.
    if (const std::coroutine_handle<> waiter = std::exchange(pending->waiter, {}))
        waiter.resume();
}

class PendingAwaiter
{
public:
    explicit PendingAwaiter(std::shared_ptr<Pending> pending) : m_pending(std::move(pending)) {}
    bool await_ready() const noexcept { return m_pending->done; }
    void await_suspend(std::coroutine_handle<> waiter) { m_pending->waiter = waiter; }
    QJsonObject await_resume()
    {
        // A stored failure is rethrown inside the waiting command, so it surfaces at its co_await;
        // otherwise the result is handed over, empty if the page sent no data.
        if (m_pending->failure)
            std::rethrow_exception(m_pending->failure);
        return m_pending->result;
    }

private:
    std::shared_ptr<Pending> m_pending;
};

// Runs the sender apart from the command: its failure fails the command unless it was answered.
QCoro::Task<> deliver(ChatBridge::Sender sender, QJsonObject envelope, std::weak_ptr<Pending> pending)
{
    // Only a weak pointer is held during the delivery, so a slow sender does not keep a finished
    // command's state alive.
    try {
        auto delivery = sender(std::move(envelope));
        co_await std::move(delivery);
    } catch (...) {
        settlePending(pending.lock(), {}, std::current_exception());
    }
}

} // namespace

ChatBridge::ChatBridge(QObject *parent) : QObject(parent) {}

ChatBridge::~ChatBridge()
{
    dispose();
}

void ChatBridge::setSender(Sender sender)
{
    if (!m_disposed)
        m_sender = std::move(sender);
}

void ChatBridge::receive(const QJsonObject &message)
{
    if (m_disposed)
        return;
    const QString type = message.value(QLatin1String("type")).toString();
    if (type == QLatin1String("morvane.snapshot")) {
        const QJsonValue data = message.value(QLatin1String("data"));
        if (!data.isObject())
            return;
        m_snapshot = ChatSnapshot::fromMap(data.toObject());
        m_error.reset();
        emit changed();
    } else if (type == QLatin1String("morvane.result")) {
        const QJsonValue id = message.value(QLatin1String("id"));
        if (!id.isString())
            return;
        // take() removes the entry before it is settled, so a repeated result with the same id
        // finds nothing and is dropped.
        const std::shared_ptr<Pending> pending = m_pending.take(id.toString());
        if (!pending)
            return;
        const QJsonValue error = message.value(QLatin1String("error"));
        const QJsonValue data = message.value(QLatin1String("data"));
        if (error.isString())
            settlePending(pending, {}, std::make_exception_ptr(StateException(error.toString())));
        else if (data.isUndefined() || data.isNull())
            settlePending(pending, {}, nullptr);
        else if (data.isObject())
            settlePending(pending, data.toObject(), nullptr);
        // Data of another kind: the command ends only at its time-out.
    } else if (type == QLatin1String("morvane.overlay")) {
        const QJsonValue visible = message.value(QLatin1String("visible"));
        // Only a JSON false hides the overlay; a missing or differently typed "visible" shows it.
        showOverlay(!(visible.isBool() && !visible.toBool()));
    } else if (type == QLatin1String("morvane.reconnecting")) {
        m_error.reset();
        m_snapshot.reset();
        m_overlayVisible = false;
        emit changed();
    } else if (type == QLatin1String("morvane.failure")) {
        m_error = QStringLiteral("Collegamento interrotto. Premi Riprova.");
        m_snapshot.reset();
        emit changed();
    }
}

QCoro::Task<QJsonObject> ChatBridge::command(QString action)
{
    auto call = command(std::move(action), QJsonObject());
    co_return co_await std::move(call);
}

QCoro::Task<QJsonObject> ChatBridge::command(QString action, QJsonObject args)
{
    if (m_disposed || !m_sender)
        throw StateException(QStringLiteral("Collegamento non pronto."));
    const QString id = QString::number(++m_commandCounter);
    auto pending = std::make_shared<Pending>();
    m_pending.insert(id, pending);
    // The Pending owns this timer, so a shared pointer in the callback would form a cycle and keep
    // both alive; hence the weak one.
    pending->timeout = Platform::clock().createTimer([this, id, weak = std::weak_ptr<Pending>(pending)] {
        std::shared_ptr<Pending> timedOut = weak.lock();
        if (m_pending.value(id) == timedOut)
            m_pending.remove(id);
        settlePending(timedOut, {},
                      std::make_exception_ptr(NetworkException(
                          true, QStringLiteral("No answer from the chat within %1 s").arg(kCommandTimeoutMs / 1000))));
    });
    pending->timeout->start(std::chrono::milliseconds(kCommandTimeoutMs));

    const QJsonObject envelope{{QStringLiteral("type"), QStringLiteral("morvane.command")},
                               {QStringLiteral("id"), id},
                               {QStringLiteral("action"), action},
                               {QStringLiteral("args"), args}};
    // The bridge may be destroyed while the command waits. The pointer then turns null, and the
    // clean-up below leaves the members alone.
    const QPointer<ChatBridge> self(this);
    // Not awaited: a QCoro task starts at once, so the sender may even have answered before the
    // next line. The time-out is already running by then and covers a delivery that never ends.
    deliver(m_sender, envelope, pending);

    PendingAwaiter answer(pending);
    QJsonObject result;
    std::exception_ptr failure;
    try {
        // The exception is caught and held so that the entry is removed on failure too, before it
        // is rethrown to the caller.
        result = co_await answer;
    } catch (...) {
        failure = std::current_exception();
    }
    // However it ended (a failed delivery included), its identifier is no longer pending.
    if (self && self->m_pending.value(id) == pending)
        self->m_pending.remove(id);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

void ChatBridge::showOverlay(bool visible)
{
    m_overlayVisible = visible;
    emit changed();
}

// Does not emit changed(), so views learn of the reset only with a later signal. Waiting commands
// and the overlay flag stay as they are.
void ChatBridge::resetLink()
{
    m_error.reset();
    m_snapshot.reset();
}

void ChatBridge::dispose()
{
    if (m_disposed)
        return;
    // Set before any command is resumed, so code that runs on from there and sends another command
    // is refused.
    m_disposed = true;
    m_sender = nullptr;
    m_snapshot.reset();
    disconnect(this, &ChatBridge::changed, nullptr, nullptr);
    // Settling resumes commands at once, and they may look into m_pending. Moving the entries to a
    // local first keeps the loop independent of the member.
    const QHash<QString, std::shared_ptr<Pending>> waiting = std::exchange(m_pending, {});
    for (const std::shared_ptr<Pending> &pending : waiting)
        settlePending(pending, {}, std::make_exception_ptr(StateException(QStringLiteral("Chat chiusa."))));
}
