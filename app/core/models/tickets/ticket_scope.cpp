/*
 * Converts a scope between the portal's answer, a comparison key and the request's JSON. A missing
 * id stays none inside the object, becomes an empty half in the key and null in the request.
 */
#include "models/tickets/ticket_scope.h"

#include "models/common/model_fields.h"

namespace {

std::optional<QString> scopeIdOf(const QJsonValue &value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

TicketScope::TicketScope(std::optional<QString> companyId, std::optional<QString> customerId)
    : m_companyId(std::move(companyId))
    , m_customerId(std::move(customerId))
{}

TicketScope TicketScope::fromMap(const QJsonObject &row)
{
    TicketScope scope(scopeIdOf(row.value(QLatin1String("companyId"))),
                      scopeIdOf(row.value(QLatin1String("customerId"))));
    scope.m_companyName = model_fields::stringOrEmpty(row, QStringLiteral("companyName"));
    scope.m_customerName = scopeIdOf(row.value(QLatin1String("customerName")));
    // Only a JSON true allows opening; a missing value, a number or the text "true" reads as
    // false.
    scope.m_canOpen = row.value(QLatin1String("canOpen")).toBool();
    return scope;
}

QString TicketScope::key() const
{
    // None and an empty id give the same key: a scope without either is ":", one with only company
    // "a" is "a:".
    return m_companyId.value_or(QString()) + QLatin1Char(':') + m_customerId.value_or(QString());
}

QJsonObject TicketScope::toRequest() const
{
    return QJsonObject{{QStringLiteral("companyId"), model_fields::textOrNull(m_companyId)},
                       {QStringLiteral("customerId"), model_fields::textOrNull(m_customerId)}};
}
