#pragma once

#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <optional>

class QAbstractButton;
class Text;

// The dialog of the ticket pages: closed with a value (closeWith) or without one (reject). A
// click outside never closes it (it is modal); Escape and the window's close button do what its
// own "Annulla"/"Chiudi" does, and nothing while that button is disabled (a call is running).
class SelfTicketingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SelfTicketingDialog(QWidget *parent = nullptr);

    void closeWith(QVariant value);
    // The dialog's own "Annulla"/"Chiudi": closes without a value.
    void cancel();
    const std::optional<QVariant> &value() const { return m_value; }
    // The button Escape stands for.
    void setCancelButton(QAbstractButton *button) { m_cancelButton = button; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool mayDismiss() const;

    std::optional<QVariant> m_value;
    QPointer<QAbstractButton> m_cancelButton;
    bool m_closing = false;
};

// Builds the dialog over the window of `context`, shows it modal and completes with its value
// (none when it closed without one) once the dialog has gone, so the caller's next step (a
// reload) starts after it disappeared. A dialog destroyed with its window gives none.
QCoro::Task<std::optional<QVariant>>
showSelfTicketingDialog(std::function<SelfTicketingDialog *(QWidget *parent)> builder, QWidget *context);

// A dialog's failure line, above its buttons: hidden until it has a text.
Text *ticketDialogError(QWidget *parent);
void showTicketDialogError(Text *label, const QString &message);
