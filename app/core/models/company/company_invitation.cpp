#include "models/company/company_invitation.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QDateTime>
#include <QStringList>

namespace {

void checkDateTimeColumn(const QString &value, const QString &column)
{
    if (!QDateTime::fromString(value, Qt::ISODateWithMs).isValid() && !QDateTime::fromString(value, Qt::ISODate).isValid())
        throw FormatException(QStringLiteral("Data non valida nella colonna ") + column + QLatin1Char('.'));
}

} // namespace

CompanyInvitation::CompanyInvitation(QString id, QString email, std::optional<QString> firstName,
                                     std::optional<QString> lastName, QString role)
    : m_id(std::move(id)), m_email(std::move(email)), m_firstName(std::move(firstName)),
      m_lastName(std::move(lastName)), m_role(std::move(role))
{}

CompanyInvitation CompanyInvitation::fromMap(const QJsonObject &row)
{
    using namespace model_fields;
    QString id = requireString(row, QStringLiteral("id"));
    requireString(row, QStringLiteral("company_id"));
    QString email = requireString(row, QStringLiteral("email"));
    std::optional<QString> firstName = optionalString(row, QStringLiteral("first_name"));
    std::optional<QString> lastName = optionalString(row, QStringLiteral("last_name"));
    QString role = requireString(row, QStringLiteral("role"));
    requireString(row, QStringLiteral("status"));
    checkDateTimeColumn(requireString(row, QStringLiteral("created_at")), QStringLiteral("created_at"));
    for (const QString &column : {QStringLiteral("accepted_at"), QStringLiteral("cancelled_at")}) {
        if (const std::optional<QString> value = optionalString(row, column))
            checkDateTimeColumn(*value, column);
    }
    return CompanyInvitation(std::move(id), std::move(email), std::move(firstName), std::move(lastName),
                             std::move(role));
}

QString CompanyInvitation::displayName() const
{
    QStringList names;
    for (const std::optional<QString> &name : {m_firstName, m_lastName}) {
        if (name && !name->trimmed().isEmpty())
            names.append(*name);
    }
    const QString joined = names.join(QLatin1Char(' '));
    return joined.isEmpty() ? m_email : joined;
}
