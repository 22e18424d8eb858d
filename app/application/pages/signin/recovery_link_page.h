#pragma once


#include "screen/task_scope.h"
#include <QString>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QPushButton;

// Shown while a recovery is under way without a session: the link was not
// usable. A fresh link can be pasted here; "Torna al login" signs out, and the
// root chain then shows the sign-in page. Its texts stay Italian in every language.
class RecoveryLinkPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 480;

    explicit RecoveryLinkPage(QWidget *parent = nullptr);

    // The pasted link, opened with the process-wide client; ignored while one is being opened.
    QCoro::Task<> openPastedLink();
    void backToLogin();

    bool isBusy() const { return m_busy; }
    QString errorMessage() const; // under the pasted link, empty when none

private:
    void setBusy(bool busy);

    bool m_busy = false;
    QLineEdit *m_link = nullptr;
    QPushButton *m_open = nullptr;
    QLabel *m_error = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
