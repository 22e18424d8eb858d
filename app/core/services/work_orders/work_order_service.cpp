/*
 * Reads and writes work orders through backend queries, turning returned rows into WorkOrder
 * models. Reads and the insert ask for the same columns, customer names included, so a model has
 * the same shape whichever way it was obtained. Linking a document and setting a quote change
 * single rows and read the id back as proof of the write. Failures reach the caller as exceptions
 * from the awaited query.
 */
#include "services/work_orders/work_order_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/common/model_fields.h"
#include "models/common/models_of.h"
#include "services/company_rows.h"

#include <QDateTime>
#include <QJsonValue>

namespace {

const QString kWorkOrdersTable = QStringLiteral("work_orders");
constexpr int kWorkOrdersPageSize = 1000;

} // namespace

// Besides the order's own columns, embeds the name fields of the linked customer, which spares a
// second query per order.
const QString WorkOrderService::kColumns =
    QStringLiteral("*, customers(customer_type, first_name, last_name, company_name)");

WorkOrderService::WorkOrderService(BackendClient &client) : m_client(client)
{
}

QCoro::Task<QList<WorkOrder>> WorkOrderService::getWorkOrders(QString companyId)
{
    BackendClient *client = &m_client;
    // The id settles the order of rows with equal created_at, so consecutive pages of 1000 neither
    // overlap nor leave gaps.
    PostgrestBuilder page = client->from(kWorkOrdersTable)
                                .select(kColumns)
                                .eq(QStringLiteral("company_id"), companyId)
                                .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), kWorkOrdersPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<WorkOrder>(rows);
}

QCoro::Task<WorkOrder> WorkOrderService::getWorkOrder(QString workOrderId)
{
    // Filters by id alone, and single() expects exactly one row, so an unknown id fails and no
    // empty model comes back.
    const auto query = m_client.from(kWorkOrdersTable).select(kColumns).eq(QStringLiteral("id"), workOrderId);
    auto reading = query.single();
    const QJsonObject row = co_await std::move(reading);
    co_return WorkOrder::fromMap(row);
}

QJsonObject WorkOrderService::insertRow(const WorkOrderDraft &draft)
{
    return QJsonObject{{QStringLiteral("company_id"), draft.companyId},
                       {QStringLiteral("customer_id"), draft.customerId},
                       {QStringLiteral("code"), model_fields::textOrNull(draft.code)},
                       {QStringLiteral("title"), draft.title},
                       {QStringLiteral("notes"), model_fields::textOrNull(draft.notes)},
                       {QStringLiteral("created_by"), draft.createdBy}};
}

QCoro::Task<WorkOrder> WorkOrderService::insertWorkOrder(WorkOrderDraft draft)
{
    // Selecting after the insert returns the stored row, with the values the database filled in
    // itself, such as its id.
    const auto query = m_client.from(kWorkOrdersTable).insert(insertRow(draft)).select(kColumns);
    auto inserting = query.single();
    const QJsonObject row = co_await std::move(inserting);
    co_return WorkOrder::fromMap(row);
}

QCoro::Task<int> WorkOrderService::deleteWorkOrders(QString companyId, QStringList ids)
{
    // The count comes from the returned list and not from the request: five ids asked for and
    // three returned give 3.
    auto deleting = deleteCompanyRows(m_client, kWorkOrdersTable, std::move(companyId), std::move(ids));
    const QStringList deleted = co_await std::move(deleting);
    co_return int(deleted.size());
}

QCoro::Task<> WorkOrderService::linkDocument(QString documentId, QString workOrderId)
{
    // Read back, so a row the caller may not change fails instead of passing as done.
    const auto query = m_client.from(QStringLiteral("documents"))
                           .update(QJsonObject{{QStringLiteral("work_order_id"), workOrderId}})
                           .eq(QStringLiteral("id"), documentId)
                           .select(QStringLiteral("id"));
    auto updating = query.single();
    co_await std::move(updating);
}

QCoro::Task<> WorkOrderService::setQuote(QString workOrderId, QString documentId, QString reference)
{
    // The document id and its reference go in one update, so a failure cannot leave one changed
    // without the other.
    const auto query = m_client.from(kWorkOrdersTable)
                           .update(QJsonObject{{QStringLiteral("quote_document_id"), documentId},
                                               {QStringLiteral("quote_reference"), reference}})
                           .eq(QStringLiteral("id"), workOrderId)
                           .select(QStringLiteral("id"));
    auto updating = query.single();
    co_await std::move(updating);
}
