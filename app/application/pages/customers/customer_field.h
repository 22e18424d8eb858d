#pragma once

#include "pages/customers/customer_choices.h"

#include "models/customers/customer.h"
#include "screen/task_scope.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class CustomerSearchField;
class CustomerService;

// A form's customer: the picker over the company's customers, read when the form opens and
// again on "Riprova" (only the latest read lands), and the choice the form saves.
class CustomerField final : public QWidget
{
    Q_OBJECT

public:
    explicit CustomerField(const QString &label = QStringLiteral("Cliente *"), QWidget *parent = nullptr);
    ~CustomerField() override;

    // Reads the company's customers; loadChanged() tells when the read starts and when it lands.
    QCoro::Task<> load(std::shared_ptr<CustomerService> service, QString companyId);
    bool isLoading() const { return m_choices.isLoading(); }
    const std::optional<QString> &failure() const { return m_choices.failure(); }
    const QList<Customer> &customers() const { return m_choices.customers(); }
    // A list read by the form itself, after it made a customer.
    void setCustomers(QList<Customer> customers);
    void add(const Customer &customer);

    const std::optional<QString> &customerId() const { return m_customerId; }
    // What the picker does when the user chooses (or clears, with none) a customer; chosen() follows.
    void choose(const std::optional<Customer> &customer);
    // The stored choice of a form that edits, told to nobody.
    void setCustomerId(std::optional<QString> id);
    // A locked field shows the choice and offers no other.
    void setLocked(bool locked);

    CustomerSearchField *searchField() const { return m_search; }

signals:
    void chosen(const std::optional<Customer> &customer);
    void loadChanged();

private:
    void place();

    QString m_label;
    CustomerChoices m_choices;
    std::optional<QString> m_customerId;
    bool m_locked = false;
    CustomerSearchField *m_search = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
