#include "screen/in_window_dialog.h"

#include "screen/dialog_wait.h"

#include <QDialog>
#include <QPointer>

QCoro::Task<int> showInWindowDialog(QDialog *dialog)
{
    const QPointer<QDialog> guard(dialog);
    // A named awaiter: GCC 12 destroys a temporary awaiter of a co_await twice.
    DialogWait wait(dialog);
    dialog->open();
    const int result = co_await wait;
    if (guard)
        guard->deleteLater();
    co_return result;
}
