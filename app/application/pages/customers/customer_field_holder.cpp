#include "pages/customers/customer_field_holder.h"

#include "pages/customers/customer_field.h"

bool CustomerFieldHolder::isLoading() const
{
    return m_customer->isLoading();
}

const QList<Customer> &CustomerFieldHolder::customers() const
{
    return m_customer->customers();
}

const std::optional<QString> &CustomerFieldHolder::customerId() const
{
    return m_customer->customerId();
}

CustomerSearchField *CustomerFieldHolder::customerField() const
{
    return m_customer->searchField();
}

void CustomerFieldHolder::chooseCustomer(const std::optional<Customer> &customer)
{
    m_customer->choose(customer);
}
