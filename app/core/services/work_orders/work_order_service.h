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

// Reads and writes the table `work_orders`, its rows as models with the customer's name. Keeps no
// state between calls.
class WorkOrderService final
{
public:
    static const QString kColumns; // every column and the embedded customer's name columns

    explicit WorkOrderService(BackendClient &client);

    // The company's work orders newest first (then by id), every page of them.
    QCoro::Task<QList<WorkOrder>> getWorkOrders(QString companyId);
    // Fails when there is no such work order the caller may read.
    QCoro::Task<WorkOrder> getWorkOrder(QString workOrderId);
    // One request; the answer is the inserted work order.
    QCoro::Task<WorkOrder> insertWorkOrder(WorkOrderDraft draft);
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
