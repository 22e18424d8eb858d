#pragma once

#include <QDialog>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <optional>

// The dialog of the ticket pages: closed with a value (closeWith) or without one (reject).
// Without `dismissible` it stays open on Escape and the window's close button: only its own
// buttons close it.
class SelfTicketingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SelfTicketingDialog(QWidget *parent = nullptr);

    void closeWith(QVariant value);
    // The dialog's own "Annulla"/"Chiudi": closes without a value, dismissible or not.
    void cancel();
    const std::optional<QVariant> &value() const { return m_value; }
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::optional<QVariant> m_value;
    bool m_dismissible = true;
    bool m_closing = false;
};

// Builds the dialog over the window of `context`, shows it modal and completes with its value
// (none when it closed without one) once the dialog has gone, so the caller's next step (a
// reload) starts after it disappeared. A dialog destroyed with its window gives none.
QCoro::Task<std::optional<QVariant>>
showSelfTicketingDialog(std::function<SelfTicketingDialog *(QWidget *parent)> builder, QWidget *context,
                        bool barrierDismissible);
inline QCoro::Task<std::optional<QVariant>>
showSelfTicketingDialog(std::function<SelfTicketingDialog *(QWidget *parent)> builder, QWidget *context)
{
    return showSelfTicketingDialog(std::move(builder), context, true);
}
