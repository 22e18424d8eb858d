/*
 * Maps each member operation to a backend procedure or table write and turns JSON answers into
 * model objects. Readers check the shape of an answer and throw when it does not fit, so a caller
 * never gets a half-read list. Saving rights, removing a member and changing the technician flag
 * first await the write and then the audit entry; an exception from the entry therefore reaches
 * the caller when the change is already made. Arguments are taken by value because a coroutine can
 * still need them after its caller's own variables are gone.
 */
#include "services/permissions/member_permission_service.h"

#include "backend_client/backend_client.h"
#include "models/audit/audit_event_type.h"
#include "utils/app_exception.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

// The client is held by reference, so it must outlive the service and its running tasks. Audit
// entries go through the same client.
MemberPermissionService::MemberPermissionService(BackendClient &client)
    : m_client(client), m_audit(client)
{}

QCoro::Task<MemberPermission> MemberPermissionService::getCurrentPermission(QString companyId)
{
    const std::optional<User> user = m_client.currentUser();
    // Checked before the request, so a signed-out user costs no call and gets a different
    // exception from a user who is no member.
    if (!user)
        throw AppException(QStringLiteral("Utente non autenticato"));
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    auto reading = m_client.rpc(QStringLiteral("member_own_permission"), params).execute();
    const QJsonValue answer = co_await std::move(reading);
    // An answer that is not an object, null for instance, is read as no active membership. A
    // request that fails throws earlier, at the await.
    if (!answer.isObject())
        throw StateException(QStringLiteral("Non sei un membro attivo di questa azienda."));
    MemberPermission permission = MemberPermission::fromMap(answer.toObject());
    co_return permission;
}

// Joins two answers: the member list gives the people and their order, the rights list gives each
// one's permissions, matched by user id. Both must arrive complete before any member is built.
QCoro::Task<QList<CompanyMember>> MemberPermissionService::getCompanyMembers(QString companyId)
{
    QJsonObject params;
    // This procedure names its company argument differently from the rights procedure below; the
    // names are not interchangeable.
    params.insert(QStringLiteral("requested_company_id"), companyId);
    auto listing = m_client.rpc(QStringLiteral("list_company_members_v2"), params).execute();
    const QJsonValue answer = co_await std::move(listing);
    if (!answer.isArray())
        throw FormatException(QStringLiteral("Elenco membri non valido."));
    QJsonObject rightsParams;
    rightsParams.insert(QStringLiteral("p_company_id"), companyId);
    auto readingRights = m_client.rpc(QStringLiteral("company_member_rights"), rightsParams).execute();
    const QJsonValue rights = co_await std::move(readingRights);
    if (!rights.isArray())
        throw FormatException(QStringLiteral("Elenco membri non valido."));
    QHash<QString, MemberPermission> byUser;
    for (const QJsonValue &row : rights.toArray()) {
        if (!row.isObject())
            throw FormatException(QStringLiteral("Elenco membri non valido."));
        MemberPermission permission = MemberPermission::fromMap(row.toObject());
        // A second row for the same user replaces the first, so the last one counts.
        byUser.insert(permission.userId(), permission);
    }
    QList<CompanyMember> members;
    const QJsonArray rows = answer.toArray();
    members.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        // One malformed row fails the whole list, so a member is never dropped unnoticed.
        if (!row.isObject())
            throw FormatException(QStringLiteral("Elenco membri non valido."));
        members.append(CompanyMember::fromMap(row.toObject(), companyId, byUser));
    }
    co_return members;
}

QCoro::Task<MemberPermission> MemberPermissionService::roleDefaults(QString companyId, QString role, QString userId)
{
    // Only the role is sent. The company and user do not influence the answer; they are added to
    // it afterwards.
    QJsonObject params;
    params.insert(QStringLiteral("p_role"), role);
    auto reading = m_client.rpc(QStringLiteral("member_role_defaults"), params).execute();
    const QJsonValue answer = co_await std::move(reading);
    if (!answer.isObject())
        throw FormatException(QStringLiteral("Permessi del ruolo non validi."));
    QJsonObject row = answer.toObject();
    // The defaults describe a role, not a person. Both ids are set before fromMap, replacing any
    // the answer held, so the result belongs to the given member and company.
    row.insert(QStringLiteral("company_id"), companyId);
    row.insert(QStringLiteral("user_id"), userId);
    MemberPermission permission = MemberPermission::fromMap(row);
    co_return permission;
}

QCoro::Task<> MemberPermissionService::savePermission(MemberPermission permission)
{
    // The company and user together are the conflict key: saving again for the same member updates
    // the stored row instead of adding a second one.
    co_await m_client.from(QStringLiteral("company_member_permissions"))
        .upsert(permission.toUpsertMap(), QStringLiteral("company_id,user_id"))
        .execute();
    // The entry records just these two rights, with their new values; the other rights saved above
    // do not appear in it.
    QJsonObject metadata;
    metadata.insert(QStringLiteral("vault_access"), permission.vaultAccess());
    metadata.insert(QStringLiteral("can_manage_users"), permission.canManageUsers());
    co_await m_audit.log(permission.companyId(), audit_entity_type::user, audit_event_type::userPermissionsUpdate,
                         permission.userId(), std::nullopt, metadata);
}

QCoro::Task<> MemberPermissionService::removeMember(QString companyId, QString userId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    params.insert(QStringLiteral("p_user_id"), userId);
    // Awaited before the audit call, so a refused removal throws here and leaves no entry.
    co_await m_client.rpc(QStringLiteral("remove_company_member"), params).execute();
    co_await m_audit.log(companyId, audit_entity_type::user, audit_event_type::userRemove, userId);
}

QCoro::Task<> MemberPermissionService::updateMemberProfile(QString companyId, QString userId, QString firstName,
                                                           QString lastName)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    params.insert(QStringLiteral("p_user_id"), userId);
    params.insert(QStringLiteral("p_first_name"), firstName.trimmed());
    params.insert(QStringLiteral("p_last_name"), lastName.trimmed());
    co_await m_client.rpc(QStringLiteral("update_company_member_profile"), params).execute();
}

QCoro::Task<> MemberPermissionService::updateMemberTechnicianFlag(QString companyId, QString userId, bool isTechnician)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    params.insert(QStringLiteral("p_user_id"), userId);
    params.insert(QStringLiteral("p_is_technician"), isTechnician);
    co_await m_client.rpc(QStringLiteral("update_company_member_technician_flag"), params).execute();
    QJsonObject metadata;
    metadata.insert(QStringLiteral("is_technician"), isTechnician);
    co_await m_audit.log(companyId, audit_entity_type::user, audit_event_type::userTechnicianFlagUpdate, userId,
                         std::nullopt, metadata);
}

QCoro::Task<bool> MemberPermissionService::allows(QString companyId, QString capability)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    params.insert(QStringLiteral("p_capability"), capability);
    const QJsonValue answer = co_await m_client.rpc(QStringLiteral("member_feature_allowed"), params).execute();
    // Null, the text "true" or the number 1 all give false. For accessStatus such a false is not
    // an error: it moves on to the backend mode.
    co_return answer.isBool() && answer.toBool();
}
