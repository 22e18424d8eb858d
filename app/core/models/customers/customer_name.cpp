/*
 * Picks one display name from an embedded customer object and keeps no state. Both functions first
 * rule out a value that is not an object, then decide between company and person by
 * `customer_type`, and join what is left of the first and last name.
 */
#include "models/customers/customer_name.h"

#include "models/common/model_fields.h"

#include <QJsonObject>
#include <QStringList>

namespace customer_name {

QString ofEmbedded(const QJsonValue &customer)
{
    if (!customer.isObject())
        return QStringLiteral("Cliente");
    const QJsonObject fields = customer.toObject();
    // A company is settled here: its person names are not looked at, even when the company name is
    // missing.
    if (fields.value(QLatin1String("customer_type")).toString() == QLatin1String("company"))
        return model_fields::shownText(fields, QStringLiteral("company_name")).value_or(QStringLiteral("Cliente"));
    QStringList parts;
    for (const QString &key : {QStringLiteral("first_name"), QStringLiteral("last_name")}) {
        const std::optional<QString> part = model_fields::shownText(fields, key);
        // Blankness is tested on a trimmed copy, but the part goes in as it came.
        if (part && !part->trimmed().isEmpty())
            parts.append(*part);
    }
    return parts.isEmpty() ? QStringLiteral("Cliente") : parts.join(u' ');
}

QString ofEmbeddedTrimmed(const QJsonValue &customer)
{
    if (!customer.isObject())
        return QStringLiteral("Cliente");
    const QJsonObject fields = customer.toObject();
    const QString company = model_fields::stringOrEmpty(fields, QStringLiteral("company_name")).trimmed();
    if (model_fields::stringOrEmpty(fields, QStringLiteral("customer_type")) == QLatin1String("company")
        && !company.isEmpty())
        return company;
    QStringList parts;
    for (const QString &key : {QStringLiteral("first_name"), QStringLiteral("last_name")}) {
        const QString part = model_fields::stringOrEmpty(fields, key);
        if (!part.trimmed().isEmpty())
            parts.append(part);
    }
    // Trims the outer ends only: "Anna " and "Rossi" still give two blanks between them.
    const QString name = parts.join(u' ').trimmed();
    return name.isEmpty() ? QStringLiteral("Cliente") : name;
}

} // namespace customer_name
