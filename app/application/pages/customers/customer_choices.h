#pragma once

#include "models/customers/customer.h"
#include "screen/latest_request.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class CustomerService;
class QObject;

// The company's customers a form offers in its customer picker: read when the form opens and
// again on "Riprova"; only the latest started read lands.
class CustomerChoices
{
public:
    // True once this read landed; false when a later read started meanwhile or `owner` (the form
    // holding this object) went, in which case nothing of it may be touched.
    QCoro::Task<bool> load(QObject *owner, std::shared_ptr<CustomerService> service, QString companyId);

    const QList<Customer> &customers() const { return m_customers; }
    // A list read by the form itself, after it made a customer.
    void setCustomers(QList<Customer> customers) { m_customers = std::move(customers); }
    void add(const Customer &customer) { m_customers.append(customer); }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &failure() const { return m_failure; }
    // The failure as a log may say it (logText).
    const QString &failureForLog() const { return m_failureForLog; }

private:
    QList<Customer> m_customers;
    std::optional<QString> m_failure;
    QString m_failureForLog;
    bool m_loading = true;
    LatestRequest m_latest;
};
