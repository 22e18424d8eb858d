#pragma once

#include "models/customers/customer.h"

#include <QList>
#include <QString>

#include <optional>

class CustomerField;
class CustomerSearchField;

// What a form with a CustomerField answers of its customer: the picker, the customers it
// offers, whether they are still being read, and the choice.
class CustomerFieldHolder
{
public:
    bool isLoading() const;
    const QList<Customer> &customers() const;
    const std::optional<QString> &customerId() const;
    CustomerSearchField *customerField() const;
    // What the picker does when the user chooses (or clears, with none) a customer.
    void chooseCustomer(const std::optional<Customer> &customer);

protected:
    CustomerField *m_customer = nullptr;
};
