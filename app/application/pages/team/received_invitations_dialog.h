#pragma once

#include "models/company/received_invitation.h"
#include "screen/task_scope.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class CompanyInvitationService;
class QPushButton;
class Text;

// Asks the signed-in account, once after signing in, to accept or refuse each invitation
// that waits for it. Closing it ("Più tardi") leaves the unanswered ones for the next sign-in.
class ReceivedInvitationsDialog final : public QDialog
{
    Q_OBJECT

public:
    ReceivedInvitationsDialog(QList<ReceivedInvitation> invitations, QWidget *parent = nullptr);
    ~ReceivedInvitationsDialog() override;

    // Reads the invitations and, when there are any, shows the dialog in the window of
    // `parent` until it is closed. True when at least one was accepted. A failed read is
    // logged and asks nothing: the sign-in goes on.
    static QCoro::Task<bool> askAfterSignIn(QWidget *parent);

    bool acceptedAny() const { return m_acceptedAny; }
    // One answer; the dialog closes by itself once every invitation is answered.
    QCoro::Task<> answer(QString invitationId, bool accept);

private:
    struct Row
    {
        QString id;
        QWidget *buttons = nullptr;
        QPushButton *accept = nullptr;
        Text *outcome = nullptr;
        bool answered = false;
    };

    std::shared_ptr<CompanyInvitationService> m_service;
    QList<Row> m_rows;
    Text *m_error = nullptr;
    bool m_busy = false;
    bool m_acceptedAny = false;

private:
    TaskScope m_scope; // last: ends the running work first
};
