#include "models/company/company_member.h"

#include "models/common/model_fields.h"

#include <QStringList>

CompanyMember::CompanyMember(QString companyId, QString userId, QString role, bool active, bool isTechnician,
                             std::optional<QString> firstName, std::optional<QString> lastName,
                             std::optional<QString> email, MemberPermission permission)
    : m_companyId(std::move(companyId)), m_userId(std::move(userId)), m_role(std::move(role)), m_active(active),
      m_isTechnician(isTechnician), m_firstName(std::move(firstName)), m_lastName(std::move(lastName)),
      m_email(std::move(email)), m_permission(std::move(permission))
{
}

CompanyMember CompanyMember::fromMap(const QJsonObject &row, const QString &requestedCompanyId,
                                     const QHash<QString, MemberPermission> &permissions)
{
    QString companyId = model_fields::requireString(row, QStringLiteral("company_id"));
    QString userId = model_fields::requireString(row, QStringLiteral("user_id"));
    QString role = model_fields::requireString(row, QStringLiteral("role"));
    const bool active = model_fields::boolOr(row, QStringLiteral("active"), true);
    const bool isTechnician = model_fields::boolOr(row, QStringLiteral("is_technician"), false);
    auto firstName = model_fields::optionalString(row, QStringLiteral("first_name"));
    auto lastName = model_fields::optionalString(row, QStringLiteral("last_name"));
    auto email = model_fields::optionalString(row, QStringLiteral("email"));

    const auto known = permissions.constFind(userId);
    MemberPermission permission =
        known != permissions.cend() ? known.value() : MemberPermission::none(requestedCompanyId, userId);
    return CompanyMember(std::move(companyId), std::move(userId), std::move(role), active, isTechnician,
                         std::move(firstName), std::move(lastName), std::move(email), std::move(permission));
}

QString CompanyMember::displayName() const
{
    QStringList parts;
    for (const std::optional<QString> &part : {m_firstName, m_lastName}) {
        if (part && !part->trimmed().isEmpty())
            parts.append(*part);
    }
    if (!parts.isEmpty())
        return parts.join(u' ');
    if (m_email) {
        const QString email = m_email->trimmed();
        if (!email.isEmpty())
            return email;
    }
    return QStringLiteral("Utente ") + (m_userId.size() > 8 ? m_userId.left(8) : m_userId);
}

QString CompanyMember::technicianName(const QList<CompanyMember> &members, const std::optional<QString> &userId)
{
    if (!userId)
        return QStringLiteral("Non assegnato");
    for (const CompanyMember &member : members)
        if (member.userId() == *userId)
            return member.displayName();
    return QStringLiteral("Tecnico");
}
