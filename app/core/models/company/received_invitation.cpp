/*
 * Builds an invitation from a JSON row; the constructor only stores its texts, and fromMap does
 * the checking.
 */
#include "models/company/received_invitation.h"

#include "models/common/model_fields.h"

ReceivedInvitation::ReceivedInvitation(QString id, QString companyId, QString companyName, QString role)
    : m_id(std::move(id)), m_companyId(std::move(companyId)), m_companyName(std::move(companyName)), m_role(std::move(role))
{}

ReceivedInvitation ReceivedInvitation::fromMap(const QJsonObject &row)
{
    using namespace model_fields;
    // Argument evaluation order is not fixed, so when several texts are missing, which one the
    // exception reports can vary.
    return ReceivedInvitation(requireString(row, QStringLiteral("id")), requireString(row, QStringLiteral("company_id")),
                              requireString(row, QStringLiteral("company_name")), requireString(row, QStringLiteral("role")));
}
