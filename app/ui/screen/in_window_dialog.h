#pragma once

#include <QCoroTask>

class QDialog;

// Opens `dialog` modal to its window and completes with its result code (QDialog::Accepted or
// Rejected, or what done() was given). The dialog is deleted afterwards; a dialog destroyed while
// open (its page closed) completes with QDialog::Rejected.
QCoro::Task<int> showInWindowDialog(QDialog *dialog);
