/*
 * Shows a dialog without a nested event loop and lets a coroutine wait for its result. The
 * finished and destroyed signals both report into one shared outcome; the first report wins and
 * resumes the waiting coroutine through the event loop.
 */
#include "widgets/in_window_dialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace {

struct DialogOutcome
{
    int result = QDialog::Rejected;
    bool done = false;
    std::coroutine_handle<> waiter;

    void finish(int value)
    {
        // A dialog can report twice, finished and then destroyed; the later value is ignored and
        // the coroutine is resumed once.
        if (done)
            return;
        result = value;
        done = true;
        if (waiter) {
            // Out of the dialog's own signal, which is still on the stack.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle = std::exchange(waiter, nullptr)] { handle.resume(); },
                Qt::QueuedConnection);
        }
    }
};

struct DialogAwaiter
{
    std::shared_ptr<DialogOutcome> outcome;
    bool await_ready() const noexcept { return outcome->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { outcome->waiter = handle; }
    int await_resume() const noexcept { return outcome->result; }
};

} // namespace

QCoro::Task<int> showInWindowDialog(QDialog *dialog)
{
    auto outcome = std::make_shared<DialogOutcome>();
    // The dialog may be destroyed while the coroutine is suspended; guard is then null and
    // deleteLater() is skipped.
    const QPointer<QDialog> guard(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [outcome](int result) { outcome->finish(result); });
    QObject::connect(dialog, &QObject::destroyed, [outcome] { outcome->finish(QDialog::Rejected); });
    dialog->open();
    // A named awaiter: GCC 12 destroys a temporary awaiter of a co_await twice.
    DialogAwaiter awaiter{outcome};
    const int result = co_await awaiter;
    if (guard)
        guard->deleteLater();
    co_return result;
}
