#pragma once

#include "models/permissions/member_permission.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One member of a company as team administration lists it.
class CompanyMember final
{
public:
    CompanyMember(QString companyId, QString userId, QString role, bool active, bool isTechnician,
                  std::optional<QString> firstName, std::optional<QString> lastName, std::optional<QString> email,
                  MemberPermission permission);

    // From a member row of `list_company_members_v2`: the member's rights from `permissions`
    // (by user id, as the backend answered them), else none granted in `requestedCompanyId`.
    // A malformed row throws FormatException.
    static CompanyMember fromMap(const QJsonObject &row, const QString &requestedCompanyId,
                                 const QHash<QString, MemberPermission> &permissions);

    const QString &companyId() const { return m_companyId; }
    const QString &userId() const { return m_userId; }
    const QString &role() const { return m_role; }
    bool active() const { return m_active; }
    bool isTechnician() const { return m_isTechnician; }
    const std::optional<QString> &firstName() const { return m_firstName; }
    const std::optional<QString> &lastName() const { return m_lastName; }
    const std::optional<QString> &email() const { return m_email; }
    const MemberPermission &permission() const { return m_permission; }

    // Names that are not blank, else the trimmed e-mail, else "Utente " and the id's start.
    QString displayName() const;
    bool isOwner() const { return m_role == QLatin1String("owner"); }

    // The name of `userId` among `members` (a literal where it is none): "Non assegnato" without
    // an id, "Tecnico" for one no longer among them.
    static QString technicianName(const QList<CompanyMember> &members, const std::optional<QString> &userId);

private:
    QString m_companyId;
    QString m_userId;
    QString m_role;
    bool m_active;
    bool m_isTechnician;
    std::optional<QString> m_firstName;
    std::optional<QString> m_lastName;
    std::optional<QString> m_email;
    MemberPermission m_permission;
};
