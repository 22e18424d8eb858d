/*
 * Turns activity reads and writes into PostgREST requests and the JSON rows that come back into
 * models. Both lists take the same path: a builder with filters and a fixed order goes to
 * readPaged, and the collected rows go through modelsOf. Both writes ask for the row's id back
 * through single(), so they end with one row or a failure. An activity has to be inserted before a
 * document can be linked, because linkDocument needs the id that insertActivity returns.
 */
#include "services/activities/activity_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/common/model_fields.h"
#include "models/common/models_of.h"

#include <QJsonValue>

namespace {

const QString kActivitiesTable = QStringLiteral("activities");
constexpr int kActivitiesPageSize = 1000;

} // namespace

// The parts in parentheses are PostgREST embeds: each activity row carries its customer and work
// order as nested objects, so no further request per row is needed.
const QString ActivityService::kColumns = QStringLiteral(
    "*, customers(customer_type, first_name, last_name, company_name), work_orders(code, title)");

ActivityService::ActivityService(BackendClient &client) : m_client(client)
{
}

QCoro::Task<QList<Activity>> ActivityService::getActivities(QString companyId)
{
    BackendClient *client = &m_client;
    // The second order by id settles ties between equal or missing started_at values. Without it
    // such rows could change places between two page requests, and one could be read twice or
    // skipped.
    PostgrestBuilder page = client->from(kActivitiesTable)
                                .select(kColumns)
                                .eq(QStringLiteral("company_id"), companyId)
                                .order(QStringLiteral("started_at"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), kActivitiesPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<Activity>(rows);
}

QCoro::Task<QList<WorkOrder>> ActivityService::getCustomerWorkOrders(QString companyId, QString customerId)
{
    BackendClient *client = &m_client;
    PostgrestBuilder page = client->from(QStringLiteral("work_orders"))
                                .select(QStringLiteral("id, code, title"))
                                .eq(QStringLiteral("company_id"), companyId)
                                .eq(QStringLiteral("customer_id"), customerId)
                                .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), kActivitiesPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<WorkOrder>(rows);
}

QJsonObject ActivityService::insertRow(const ActivityDraft &draft)
{
    // All ten keys are present even when an optional text is absent. The technician's id fills
    // both technician_user_id and created_by, as the draft has no separate author.
    return QJsonObject{{QStringLiteral("company_id"), draft.companyId},
                       {QStringLiteral("customer_id"), draft.customerId},
                       {QStringLiteral("work_order_id"), model_fields::textOrNull(draft.workOrderId)},
                       {QStringLiteral("technician_user_id"), draft.technicianUserId},
                       {QStringLiteral("started_at"), model_fields::utcText(draft.startedAt)},
                       {QStringLiteral("ended_at"), model_fields::utcText(draft.endedAt)},
                       {QStringLiteral("work_description"), draft.workDescription},
                       {QStringLiteral("extra_materials"), model_fields::textOrNull(draft.extraMaterials)},
                       {QStringLiteral("notes"), model_fields::textOrNull(draft.notes)},
                       {QStringLiteral("created_by"), draft.technicianUserId}};
}

QCoro::Task<QString> ActivityService::insertActivity(ActivityDraft draft)
{
    const auto query = m_client.from(kActivitiesTable).insert(insertRow(draft)).select(QStringLiteral("id"));
    auto inserting = query.single();
    const QJsonObject row = co_await std::move(inserting);
    // toString() gives an empty string for a value that is not a JSON string, so this relies on
    // ids arriving as text.
    const QString id = row.value(QStringLiteral("id")).toString();
    co_return id;
}

QCoro::Task<> ActivityService::linkDocument(QString documentId, QString activityId)
{
    // Read back, so a row the caller may not change fails instead of passing as done.
    const auto query = m_client.from(QStringLiteral("documents"))
                           .update(QJsonObject{{QStringLiteral("activity_id"), activityId}})
                           .eq(QStringLiteral("id"), documentId)
                           .select(QStringLiteral("id"));
    // PostgREST answers an update that matches no row with success and an empty list; asking for a
    // single row is what turns that into an error.
    auto updating = query.single();
    co_await std::move(updating);
}
