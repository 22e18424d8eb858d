/*
 * Reads a material request and its lines from JSON. The items, notes and customer id are held
 * twice, once converted for use and once as the raw JSON value.
 */
#include "models/materials/material_request.h"

#include "models/common/model_fields.h"
#include "utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// A text is taken unchanged and a missing or null quantity gives an empty one; a number or other
// value becomes its compact JSON text.
QString quantityText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QString();
    return QString::fromUtf8(compactJson(value));
}

} // namespace

MaterialRequestLine MaterialRequestLine::fromMap(const QJsonObject &map)
{
    using model_fields::stringOrEmpty;
    return MaterialRequestLine{stringOrEmpty(map, QStringLiteral("material")),
                               stringOrEmpty(map, QStringLiteral("description")),
                               quantityText(map.value(QLatin1String("quantity")))};
}

MaterialRequest MaterialRequest::fromMap(const QJsonObject &map)
{
    using model_fields::stringOrEmpty;
    MaterialRequest request;
    request.id = stringOrEmpty(map, QStringLiteral("id"));
    request.customerId = stringOrEmpty(map, QStringLiteral("customer_id"));
    request.customerNameSnapshot = stringOrEmpty(map, QStringLiteral("customer_name_snapshot"));
    request.requestedBy = stringOrEmpty(map, QStringLiteral("requested_by"));
    request.requesterName = stringOrEmpty(map, QStringLiteral("requester_name"));
    request.notes = stringOrEmpty(map, QStringLiteral("notes"));
    request.status = stringOrEmpty(map, QStringLiteral("status"));
    request.emailStatus = stringOrEmpty(map, QStringLiteral("email_status"));
    request.createdAt = stringOrEmpty(map, QStringLiteral("created_at"));
    // The raw values keep what conversion loses, such as null against missing, or entries of items
    // that are no objects.
    request.storedItems = map.value(QLatin1String("items"));
    request.storedNotes = map.value(QLatin1String("notes"));
    request.storedCustomerId = map.value(QLatin1String("customer_id"));
    // A value that is no array yields no lines. Entries that are no objects are skipped, so a
    // position in items may differ from that in storedItems.
    for (const QJsonValue &item : request.storedItems.toArray()) {
        if (item.isObject())
            request.items.append(MaterialRequestLine::fromMap(item.toObject()));
    }
    return request;
}
