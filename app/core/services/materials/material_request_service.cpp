/*
 * Reads a company's material requests straight from their table, links one to an intervention
 * through a database function, and sends new requests, edits and other actions to a backend
 * function. The sending has two steps: one of the static builders makes the JSON body, then send()
 * posts it and sorts the outcome into an answer instead of throwing. The reads and the link have
 * no such catch, so their exceptions reach the caller.
 */
#include "services/materials/material_request_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "backend_client/postgrest_filter.h"
#include "models/common/models_of.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

namespace {

const QString kMaterialRequestsTable = QStringLiteral("material_requests");

// Keeps the order of the items and drops none: an empty list gives an empty list, and an item with
// empty texts is still sent.
QList<OrderedJsonObject> itemObjects(const QList<MaterialRequestItem> &items)
{
    QList<OrderedJsonObject> objects;
    for (const MaterialRequestItem &item : items) {
        OrderedJsonObject object;
        object.add(QStringLiteral("material"), item.material)
            .add(QStringLiteral("description"), item.description)
            .add(QStringLiteral("quantity"), item.quantity);
        objects.append(object);
    }
    return objects;
}

// No customer is sent as an explicit null, so the key is present in the body either way.
QJsonValue customerValue(const std::optional<QString> &customerId)
{
    return customerId ? QJsonValue(*customerId) : QJsonValue(QJsonValue::Null);
}

// Looking up a key that a JSON object lacks gives an undefined value, which is not valid JSON
// content. It is sent as null; other values, an empty string included, pass unchanged.
QJsonValue nullIfMissing(const QJsonValue &value)
{
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

} // namespace

// Only a reference is kept: the client must outlive the service and the calls still running on it.
MaterialRequestService::MaterialRequestService(BackendClient &client) : m_client(client)
{
}

QCoro::Task<QList<MaterialRequest>> MaterialRequestService::getRequests(QString companyId)
{
    // Newest first and cut at kPageLimit, so in a longer list it is the oldest requests that are
    // left out; rows without a creation time sort last.
    const auto query = m_client.from(kMaterialRequestsTable)
                           .select(QStringLiteral("*"))
                           .eq(QStringLiteral("company_id"), companyId)
                           .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                           .limit(kPageLimit);
    auto reading = query.rows();
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<MaterialRequest>(rows);
}

QCoro::Task<QList<MaterialRequest>> MaterialRequestService::getLinkedRequests(QString companyId, QString interventionId)
{
    // No limit here: the requests of one intervention are all asked for in one read.
    const auto query = m_client.from(kMaterialRequestsTable)
                           .select(QStringLiteral("*"))
                           .eq(QStringLiteral("company_id"), companyId)
                           .eq(QStringLiteral("intervention_id"), interventionId)
                           .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last);
    auto reading = query.rows();
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<MaterialRequest>(rows);
}

QCoro::Task<QList<MaterialRequest>> MaterialRequestService::getLinkableRequests(QString companyId, QString customerId)
{
    // The id goes into the "or" group: checked first, so only an id can reach the filter.
    if (!isUuid(customerId))
        throw FormatException(QStringLiteral("Cliente non valido."));
    // Offers requests not yet tied to an intervention that belong either to this customer or to
    // none. The "or" group stands beside the other conditions, so the company and the missing
    // intervention are required in both cases. Requests of a different customer do not appear.
    const auto query = m_client.from(kMaterialRequestsTable)
                           .select(QStringLiteral("*"))
                           .eq(QStringLiteral("company_id"), companyId)
                           .is(QStringLiteral("intervention_id"), QVariant())
                           .orFilter({PostgrestFilter::is(QStringLiteral("customer_id"), QVariant()),
                                      PostgrestFilter::eq(QStringLiteral("customer_id"), customerId)})
                           .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                           .limit(kLinkableLimit);
    auto reading = query.rows();
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<MaterialRequest>(rows);
}

QCoro::Task<> MaterialRequestService::linkRequest(QString requestId, QString interventionId)
{
    // The link is made by a database function and not by a table update; nothing comes back, so a
    // caller that shows the request has to read it again.
    const auto call = m_client.rpc(QStringLiteral("link_material_request"),
                                   QJsonObject{{QStringLiteral("p_request_id"), requestId},
                                               {QStringLiteral("p_intervention_id"), interventionId}});
    auto running = call.execute();
    co_await std::move(running);
}

// Turns the outcome into data: a successful status gives Success, a failing one with a JSON object
// gives Refused, and an exception on the way gives Unreadable. A failing status without an object
// leaves the answer as it was constructed.
QCoro::Task<MaterialRequestAnswer> MaterialRequestService::send(QByteArray body)
{
    MaterialRequestAnswer answer;
    try {
        // Named: the functions client must outlive the call's suspensions.
        FunctionsClient functions = m_client.functions();
        auto call = functions.invokeJson(QStringLiteral("material-requests"), std::move(body));
        const FunctionResponse response = co_await std::move(call);
        if (response.isSuccess()) {
            answer.kind = MaterialRequestAnswer::Kind::Success;
        } else if (response.data.isObject()) {
            const QJsonObject object = response.data.toObject();
            answer.kind = MaterialRequestAnswer::Kind::Refused;
            // The error text is set only when it really is a string, so a missing or odd entry
            // leaves the field untouched.
            if (const QJsonValue error = object.value(QLatin1String("error")); error.isString())
                answer.error = error.toString();
            // A refusal can still report that the request was stored: {"error":"…","saved":true}
            // gives Refused with saved set. A missing or non-boolean entry counts as not saved.
            answer.saved = object.value(QLatin1String("saved")).toBool(false);
        }
    } catch (const std::exception &) {
        answer.kind = MaterialRequestAnswer::Kind::Unreadable;
    }
    co_return answer;
}

// The id comes from the caller and is not made here, so sending the same body again names the same
// request.
QByteArray MaterialRequestService::newRequestBody(const QString &id, const QString &companyId, const QString &action,
                                                  const QList<MaterialRequestItem> &items, const QString &notes,
                                                  const std::optional<QString> &customerId)
{
    OrderedJsonObject body;
    body.add(QStringLiteral("id"), id)
        .add(QStringLiteral("company_id"), companyId)
        .add(QStringLiteral("action"), action)
        .add(QStringLiteral("items"), itemObjects(items))
        .add(QStringLiteral("notes"), notes)
        .add(QStringLiteral("customer_id"), customerValue(customerId));
    return body.toJson();
}

QByteArray MaterialRequestService::updateBody(const QString &id, const QString &companyId,
                                              const QJsonValue &previousItems, const QJsonValue &previousNotes,
                                              const QJsonValue &previousCustomerId,
                                              const QList<MaterialRequestItem> &items, const QString &notes,
                                              const std::optional<QString> &customerId)
{
    // Carries the earlier items, notes and customer next to the new ones. The earlier values are
    // raw JSON and go out as they were handed in, without a pass through the item model, except
    // that a missing one becomes null.
    OrderedJsonObject body;
    body.add(QStringLiteral("id"), id)
        .add(QStringLiteral("company_id"), companyId)
        .add(QStringLiteral("action"), QStringLiteral("update"))
        .add(QStringLiteral("previous_items"), nullIfMissing(previousItems))
        .add(QStringLiteral("previous_notes"), nullIfMissing(previousNotes))
        .add(QStringLiteral("previous_customer_id"), nullIfMissing(previousCustomerId))
        .add(QStringLiteral("items"), itemObjects(items))
        .add(QStringLiteral("notes"), notes)
        .add(QStringLiteral("customer_id"), customerValue(customerId));
    return body.toJson();
}

QByteArray MaterialRequestService::actionBody(const QString &companyId, const QString &id, const QString &action)
{
    // For actions that change no content: only the company, the request and the action's name are
    // sent, with no items, notes or customer.
    OrderedJsonObject body;
    body.add(QStringLiteral("company_id"), companyId)
        .add(QStringLiteral("id"), id)
        .add(QStringLiteral("action"), action);
    return body.toJson();
}
