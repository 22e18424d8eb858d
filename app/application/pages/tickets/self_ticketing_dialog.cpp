#include "pages/tickets/self_ticketing_dialog.h"

#include "screen/dialog_wait.h"

#include <QCloseEvent>
#include <QPointer>

SelfTicketingDialog::SelfTicketingDialog(QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
}

void SelfTicketingDialog::closeWith(QVariant value)
{
    m_value = std::move(value);
    m_closing = true;
    accept();
}

void SelfTicketingDialog::cancel()
{
    m_closing = true;
    QDialog::reject();
}

void SelfTicketingDialog::reject()
{
    // Escape and the close button reach here; the dialog's own "Annulla" sets m_closing first.
    if (!m_dismissible && !m_closing)
        return;
    QDialog::reject();
}

void SelfTicketingDialog::closeEvent(QCloseEvent *event)
{
    if (!m_dismissible && !m_closing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

QCoro::Task<std::optional<QVariant>>
showSelfTicketingDialog(std::function<SelfTicketingDialog *(QWidget *parent)> builder, QWidget *context,
                        bool barrierDismissible)
{
    QWidget *parent = context ? context->window() : nullptr;
    SelfTicketingDialog *dialog = builder(parent);
    if (!dialog)
        co_return std::nullopt;
    dialog->setDismissible(barrierDismissible);
    const QPointer<SelfTicketingDialog> guard(dialog);
    DialogWait wait(dialog); // named: GCC 12 destroys a temporary awaiter twice
    dialog->open();
    co_await wait;
    std::optional<QVariant> value;
    if (guard) {
        value = guard->value();
        // Gone before the caller goes on; the wait resumed from the event loop, outside the
        // dialog's own signal.
        delete guard.data();
    }
    co_return value;
}
