#pragma once

#include "models/company/company_invitation.h"
#include "models/company/received_invitation.h"
#include "models/permissions/member_permission.h"
#include "services/company/audit_service.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;

// The team's traffic with the backend that is not about permissions: pending
// invitations, inviting by e-mail, cancelling, and members' recovery e-mails.
class CompanyInvitationService final
{
public:
    explicit CompanyInvitationService(BackendClient &client);

    // Newest first; one malformed row fails the whole list.
    QCoro::Task<QList<CompanyInvitation>> getPendingInvitations(QString companyId);
    // Gives the text to show: an added registered user or a sent invitation. A refusal
    // throws AppException with the backend's "error" text, else "Invito non riuscito (<status>).".
    QCoro::Task<QString> inviteUser(QString companyId, QString email, QString firstName, QString lastName,
                                    MemberPermission permission, QString role);
    QCoro::Task<> cancelInvitation(QString invitationId);
    // Completes only when the backend answered 200 with `sent` true; anything else
    // throws StateException "Invio non confermato. Riprova più tardi.".
    QCoro::Task<> sendPasswordRecovery(QString companyId, QString userId);

    // The signed-in account's own side: the invitations of its confirmed address that wait for
    // its answer (oldest first), and the answer. Accepting makes the account a member.
    QCoro::Task<QList<ReceivedInvitation>> getReceivedInvitations();
    QCoro::Task<> acceptInvitation(QString invitationId);
    QCoro::Task<> refuseInvitation(QString invitationId);

    // The invitation's permissions: the upsert row without its two identifiers.
    static QJsonObject permissionsBody(const MemberPermission &permission);

private:
    BackendClient &m_client;
    AuditService m_audit;
};
