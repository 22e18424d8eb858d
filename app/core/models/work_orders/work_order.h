#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One row of `work_orders` as the list and the detail page read it, with its customer's name when
// the customer is embedded (`customers`). Never fails: texts keep what was stored, a number written
// out, absent and null read as none; an empty text stays empty, apart from none.
class WorkOrder final
{
public:
    static WorkOrder fromMap(const QJsonObject &row);

    QString id() const { return m_id; }
    std::optional<QString> code() const { return m_code; }
    std::optional<QString> title() const { return m_title; }
    std::optional<QString> quoteReference() const { return m_quoteReference; }
    // None reads as "open" where the status is shown.
    std::optional<QString> status() const { return m_status; }
    QString customerId() const { return m_customerId; }
    // Whether the row came with its customer; the name is "Cliente" without one.
    bool hasCustomer() const { return m_hasCustomer; }
    QString customerName() const { return m_customerName; }

private:
    WorkOrder() = default;

    QString m_id;
    std::optional<QString> m_code;
    std::optional<QString> m_title;
    std::optional<QString> m_quoteReference;
    std::optional<QString> m_status;
    QString m_customerId;
    bool m_hasCustomer = false;
    QString m_customerName;
};
