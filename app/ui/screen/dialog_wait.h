#pragma once

#include <QCoreApplication>
#include <QDialog>

#include <coroutine>
#include <memory>

// Made before dialog->open(), then awaited: the dialog's result code, or Rejected when the dialog
// was destroyed with its window. Resumes from the event loop, after the dialog's own signal has
// returned. Header-only, so the platform plug-ins use it without linking the app.
//     DialogWait wait(dialog); // named: GCC 12 destroys a temporary awaiter of a co_await twice
//     dialog->open();
//     const int result = co_await wait;
class DialogWait
{
public:
    explicit DialogWait(QDialog *dialog) : m_state(std::make_shared<State>())
    {
        auto state = m_state;
        QObject::connect(dialog, &QDialog::finished, dialog, [state](int result) { state->finish(result); });
        QObject::connect(dialog, &QObject::destroyed, [state] { state->finish(QDialog::Rejected); });
    }

    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { m_state->waiter = handle; }
    int await_resume() const noexcept { return m_state->result; }

private:
    struct State
    {
        int result = QDialog::Rejected;
        bool done = false;
        std::coroutine_handle<> waiter;

        void finish(int value)
        {
            if (done)
                return;
            result = value;
            done = true;
            if (waiter) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [handle = std::exchange(waiter, nullptr)] { handle.resume(); },
                    Qt::QueuedConnection);
            }
        }
    };
    std::shared_ptr<State> m_state;
};
