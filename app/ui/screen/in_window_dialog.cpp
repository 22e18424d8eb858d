#include "screen/in_window_dialog.h"

#include "screen/dialog_wait.h"

#include <QDialog>
#include <QPointer>
#include <QScreen>

namespace {

// A dialog taller or wider than the screen it opens on loses its buttons off the edge; its
// content scrolls, so it is made to fit (the layout's minimum still holds).
void fitToScreen(QDialog *dialog)
{
    const QWidget *anchor = dialog->parentWidget() ? dialog->parentWidget()->window() : dialog;
    const QScreen *screen = anchor->screen();
    if (!screen)
        return;
    constexpr int kMargin = 24;
    const QSize room = screen->availableGeometry().size() - QSize(2 * kMargin, 2 * kMargin);
    const QSize wanted = dialog->testAttribute(Qt::WA_Resized) ? dialog->size() : dialog->sizeHint();
    const QSize fitted = wanted.boundedTo(room).expandedTo(dialog->minimumSizeHint().boundedTo(room));
    if (fitted != wanted)
        dialog->resize(fitted);
}

} // namespace

QCoro::Task<int> showInWindowDialog(QDialog *dialog)
{
    const QPointer<QDialog> guard(dialog);
    // A named awaiter: GCC 12 destroys a temporary awaiter of a co_await twice.
    DialogWait wait(dialog);
    fitToScreen(dialog);
    dialog->open();
    const int result = co_await wait;
    if (guard)
        guard->deleteLater();
    co_return result;
}
