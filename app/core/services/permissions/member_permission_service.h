#pragma once

#include "models/company/company_member.h"
#include "models/permissions/member_permission.h"
#include "services/company/audit_service.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

class BackendClient;

// Reads and saves members' permissions and asks the backend what a member may do.
// Backend failures are not caught; audit entries follow only successful changes.
class MemberPermissionService final
{
public:
    explicit MemberPermissionService(BackendClient &client);

    // The signed-in user's rights in the company as the backend reckons them
    // (`member_own_permission`). AppException "Utente non autenticato" without a signed-in
    // user; StateException when the user is no active member.
    QCoro::Task<MemberPermission> getCurrentPermission(QString companyId);
    // The members in the backend's order, each with its rights as the backend reckons them;
    // a caller who does not manage the company's users reads only its own.
    QCoro::Task<QList<CompanyMember>> getCompanyMembers(QString companyId);
    // What a member of `role` has without a stored row (`member_role_defaults`), for `userId`.
    QCoro::Task<MemberPermission> roleDefaults(QString companyId, QString role, QString userId);
    QCoro::Task<> savePermission(MemberPermission permission);
    QCoro::Task<> removeMember(QString companyId, QString userId);
    // Names are trimmed of surrounding blanks; empty names are sent as they are.
    QCoro::Task<> updateMemberProfile(QString companyId, QString userId, QString firstName, QString lastName);
    QCoro::Task<> updateMemberTechnicianFlag(QString companyId, QString userId, bool isTechnician);
    // The backend's answer for a feature key or a module column name; true only
    // for exactly the boolean true.
    QCoro::Task<bool> allows(QString companyId, QString capability);

private:
    BackendClient &m_client;
    AuditService m_audit;
};
