/*
 * Wraps the search field for a form: the loaded customers, the chosen id, the label and the lock
 * live here, and place() pushes them into the picker together. The setters change one of them and
 * then call place(). A pick by the user returns through the callback into choose(), which alone
 * emits chosen().
 */
#include "pages/customers/customer_field.h"

#include "services/customers/customer_service.h"
#include "widgets/customers/customer_search_field.h"

#include <QPointer>
#include <QVBoxLayout>

CustomerField::CustomerField(const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_search = new CustomerSearchField({}, this);
    layout->addWidget(m_search);
    place();
}

CustomerField::~CustomerField() = default;

QCoro::Task<> CustomerField::load(std::shared_ptr<CustomerService> service, QString companyId)
{
    // The task already runs before it is awaited, so loadChanged() can announce the start of the
    // read.
    auto loading = m_choices.load(this, std::move(service), std::move(companyId));
    emit loadChanged();
    // On false the picker stays as it is and no second loadChanged() follows.
    if (!co_await std::move(loading))
        co_return;
    place();
    emit loadChanged();
}

void CustomerField::setCustomers(QList<Customer> customers)
{
    m_choices.setCustomers(std::move(customers));
    place();
}

void CustomerField::add(const Customer &customer)
{
    m_choices.add(customer);
    place();
}

void CustomerField::choose(const std::optional<Customer> &customer)
{
    if (m_locked)
        return;
    m_customerId = customer ? std::optional<QString>(customer->id()) : std::nullopt;
    place();
    emit chosen(customer);
}

void CustomerField::setCustomerId(std::optional<QString> id)
{
    m_customerId = std::move(id);
    place();
}

void CustomerField::setLocked(bool locked)
{
    m_locked = locked;
    place();
}

void CustomerField::place()
{
    const auto self = m_scope.self(this);
    // The picker may call back late, so the guarded pointer is tested first.
    m_search->setInputs({m_choices.customers(), m_customerId, !m_locked, m_label, [self](std::optional<Customer> customer) {
                             if (self)
                                 self->choose(customer);
                         }});
}
