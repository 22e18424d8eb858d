#pragma once

#include "models/work_orders/work_order.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// What the new work order dialog writes: the trimmed texts, blanks already turned to none.
struct WorkOrderDraft
{
    QString companyId;
    QString customerId;
    std::optional<QString> code;
    QString title;
    std::optional<QString> notes;
    QString createdBy;
};

// Reads and writes the table `work_orders`: the list as models with the customer's name, one
// work order (the detail page's) as the backend's map with the customer embedded as
// `customers`. Keeps no state between calls.
class WorkOrderService final
{
public:
    static const QString kColumns; // every column and the embedded customer's name columns

    explicit WorkOrderService(BackendClient &client);

    // The company's work orders newest first (then by id), every page of them.
    QCoro::Task<QList<WorkOrder>> getWorkOrders(QString companyId);
    QCoro::Task<QJsonObject> getWorkOrder(QString workOrderId);
    // One request; the answer is the row holding at least "id".
    QCoro::Task<QJsonObject> insertWorkOrder(WorkOrderDraft draft);
    // One request: the company's rows among `ids`.
    // How many rows were deleted: those the caller may not delete stay, uncounted.
    QCoro::Task<int> deleteWorkOrders(QString companyId, QStringList ids);
    // Points a stored document at the work order.
    QCoro::Task<> linkDocument(QString documentId, QString workOrderId);
    // The work order's quote: the document, the picked file's name and the time of the change.
    QCoro::Task<> setQuote(QString workOrderId, QString documentId, QString reference);

    // The row to insert, in column order.
    static QJsonObject insertRow(const WorkOrderDraft &draft);

private:
    BackendClient &m_client;
};
