/*
 * Reads a `systems` map and its embedded customer for display without ever refusing it. Each text
 * goes through listedTextAt, which turns anything but a string into none, and customerNameOf then
 * works out the name to list. The source map is kept whole beside the extracted texts.
 */
#include "models/systems/system_list_row.h"

#include <QJsonValue>
#include <QStringList>

namespace {

// A missing key reads as an undefined value, so absent, null and numeric fields all end as none.
// An empty string is still a text and stays present.
std::optional<QString> listedTextAt(const QJsonObject &map, QLatin1String key)
{
    const QJsonValue value = map.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The flag is true only for the literal fallbacks, so that a stored name is never taken for one.
std::pair<QString, bool> customerNameOf(const std::optional<QJsonObject> &customer)
{
    if (!customer)
        return {QStringLiteral("Cliente non disponibile"), true};
    // A missing type compares unequal and falls to the person's branch.
    if (listedTextAt(*customer, QLatin1String("customer_type")) == QLatin1String("company")) {
        const QString name = listedTextAt(*customer, QLatin1String("company_name")).value_or(QString()).trimmed();
        return name.isEmpty() ? std::pair{QStringLiteral("Azienda"), true} : std::pair{name, false};
    }
    QStringList parts;
    for (const QLatin1String key : {QLatin1String("first_name"), QLatin1String("last_name")}) {
        const std::optional<QString> part = listedTextAt(*customer, key);
        // A blank half is skipped, so a lone last name gets no leading space.
        if (part && !part->trimmed().isEmpty())
            parts.append(*part);
    }
    if (parts.isEmpty())
        return {QStringLiteral("Cliente"), true};
    return {parts.join(u' '), false};
}

} // namespace

SystemListRow SystemListRow::fromMap(const QJsonObject &row)
{
    SystemListRow result;
    result.row = row;
    const QJsonValue customer = row.value(QLatin1String("customers"));
    if (customer.isObject())
        result.customer = customer.toObject();
    result.name = listedTextAt(row, QLatin1String("name"));
    result.systemType = listedTextAt(row, QLatin1String("system_type")).value_or(QString());
    result.address = listedTextAt(row, QLatin1String("address"));
    result.postalCode = listedTextAt(row, QLatin1String("postal_code"));
    result.city = listedTextAt(row, QLatin1String("city"));
    result.province = listedTextAt(row, QLatin1String("province"));
    result.brand = listedTextAt(row, QLatin1String("brand"));
    result.model = listedTextAt(row, QLatin1String("model"));
    result.serialNumber = listedTextAt(row, QLatin1String("serial_number"));
    // Must follow the reading of `customers` above: an unset customer gives "Cliente non
    // disponibile".
    std::tie(result.customerName, result.customerNameIsFallback) = customerNameOf(result.customer);
    return result;
}
