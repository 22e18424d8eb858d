#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One row of `activities` (a time entry) with its customer and work order as the activity list
// and the work sheet read them. Never fails: a value of an unexpected type reads as none.
class Activity final
{
public:
    // From a row with the customer embedded as `customers` and the work order as `work_orders`
    // (null or absent: none). Identifiers stored as numbers read as their digits.
    static Activity fromMap(const QJsonObject &row);

    QString id() const { return m_id; }
    std::optional<QString> customerId() const { return m_customerId; }
    std::optional<QString> workOrderId() const { return m_workOrderId; }
    // None while unassigned.
    std::optional<QString> technicianUserId() const { return m_technicianUserId; }
    // None when missing or unreadable.
    std::optional<QDateTime> startedAt() const { return m_startedAt; }
    std::optional<QDateTime> endedAt() const { return m_endedAt; }
    // As stored (numbers written out); none when missing.
    std::optional<QString> workDescription() const { return m_workDescription; }
    std::optional<QString> extraMaterials() const { return m_extraMaterials; }
    std::optional<QString> notes() const { return m_notes; }
    // "pending" when missing.
    QString billingStatus() const { return m_billingStatus; }

    bool hasCustomer() const { return m_hasCustomer; }
    // The list's name for the customer (customer_name::ofEmbedded), and the work sheet's
    // (customer_name::ofEmbeddedTrimmed).
    QString customerName() const { return m_customerName; }
    QString sheetCustomerName() const { return m_sheetCustomerName; }
    bool hasWorkOrder() const { return m_hasWorkOrder; }
    // The work order's code and title as stored (numbers written out); none when missing.
    std::optional<QString> workOrderCode() const { return m_workOrderCode; }
    std::optional<QString> workOrderTitle() const { return m_workOrderTitle; }

private:
    Activity() = default;

    QString m_id;
    std::optional<QString> m_customerId;
    std::optional<QString> m_workOrderId;
    std::optional<QString> m_technicianUserId;
    std::optional<QDateTime> m_startedAt;
    std::optional<QDateTime> m_endedAt;
    std::optional<QString> m_workDescription;
    std::optional<QString> m_extraMaterials;
    std::optional<QString> m_notes;
    QString m_billingStatus;
    bool m_hasCustomer = false;
    QString m_customerName;
    QString m_sheetCustomerName;
    bool m_hasWorkOrder = false;
    std::optional<QString> m_workOrderCode;
    std::optional<QString> m_workOrderTitle;
};
