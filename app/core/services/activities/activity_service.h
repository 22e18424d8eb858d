#pragma once

#include "models/activities/activity.h"
#include "models/work_orders/work_order.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// One time entry as the record activity dialog writes it: texts trimmed, blanks already none,
// times in UTC.
struct ActivityDraft
{
    QString companyId;
    QString customerId;
    std::optional<QString> workOrderId;
    QString technicianUserId;
    QDateTime startedAt;
    QDateTime endedAt;
    QString workDescription;
    std::optional<QString> extraMaterials;
    std::optional<QString> notes;
};

// Reads and writes the table `activities`, each activity read with its customer and work order.
// Keeps no state between calls.
class ActivityService final
{
public:
    static const QString kColumns;

    explicit ActivityService(BackendClient &client);

    // Every activity of the company, newest start first (missing starts last), then by id; read
    // page by page, so no row is lost past the backend's page size.
    QCoro::Task<QList<Activity>> getActivities(QString companyId);
    // The customer's work orders ("id, code, title"), newest first.
    QCoro::Task<QList<WorkOrder>> getCustomerWorkOrders(QString companyId, QString customerId);
    // One request; the new activity's id.
    QCoro::Task<QString> insertActivity(ActivityDraft draft);
    // Points a stored document at the activity; fails when the row was not changed.
    QCoro::Task<> linkDocument(QString documentId, QString activityId);

    // The row to insert, in column order.
    static QJsonObject insertRow(const ActivityDraft &draft);

private:
    BackendClient &m_client;
};
