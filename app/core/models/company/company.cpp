#include "models/company/company.h"

#include "models/common/model_fields.h"

Company::Company(QString id, QString name, QString role)
    : m_id(std::move(id)), m_name(std::move(name)), m_role(std::move(role))
{
}

Company Company::fromMap(const QJsonObject &row, QString role)
{
    return Company(model_fields::requireString(row, QStringLiteral("id")),
                   model_fields::requireString(row, QStringLiteral("name")), std::move(role));
}
