#include "pages/tickets/self_ticketing_dialog.h"

#include "screen/dialog_wait.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLayout>
#include <QPointer>

#include <algorithm>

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

bool SelfTicketingDialog::mayDismiss() const
{
    return m_closing || !m_cancelButton || m_cancelButton->isEnabled();
}

void SelfTicketingDialog::reject()
{
    // Escape and the close button reach here; the dialog's own "Annulla" sets m_closing first.
    if (!mayDismiss())
        return;
    QDialog::reject();
}

void SelfTicketingDialog::closeEvent(QCloseEvent *event)
{
    if (!mayDismiss()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

QCoro::Task<std::optional<QVariant>>
showSelfTicketingDialog(std::function<SelfTicketingDialog *(QWidget *parent)> builder, QWidget *context)
{
    QWidget *parent = context ? context->window() : nullptr;
    SelfTicketingDialog *dialog = builder(parent);
    if (!dialog)
        co_return std::nullopt;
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

Text *ticketDialogError(QWidget *parent)
{
    auto *label = Text::plain(QString(), textStyleOf(13, QFont::Normal, errorTextColor(MorvaneTheme::modeAt(parent))));
    label->setObjectName(QStringLiteral("ticketDialogError"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

void showTicketDialogError(Text *label, const QString &message)
{
    label->setPlainText(message);
    label->setVisible(!message.isEmpty());
    // The line needs room of its own: a dialog already shown grows to hold it rather than
    // squeezing its fields (a line edit's text was cut in half), and never shrinks here.
    QWidget *dialog = label->window();
    if (!dialog || !dialog->isVisible() || !dialog->layout())
        return;
    dialog->layout()->activate();
    int wanted = dialog->sizeHint().height();
    if (dialog->hasHeightForWidth())
        wanted = std::max(wanted, dialog->heightForWidth(dialog->width()));
    if (dialog->height() < wanted)
        dialog->resize(dialog->width(), wanted);
}
