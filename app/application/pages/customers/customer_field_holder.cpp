/*
 * Gives a dialog its customer field and answers questions about it by forwarding to that field.
 * The dialog calls buildCustomerForm() first, since the other members except placeCustomerForm()
 * use the field made there without a null check. It then adds its own fields to the returned
 * column and ends with placeCustomerForm(). From its refresh callback it can call
 * showCustomersState() to match the stack to the read.
 */
#include "pages/customers/customer_field_holder.h"

#include "pages/customers/customer_field.h"
#include "widgets/controls/load_state_stack.h"
#include "widgets/customers/customer_search_field.h"

#include <QVBoxLayout>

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

CustomerFieldHolder::CustomerForm CustomerFieldHolder::buildCustomerForm(QWidget *dialog, const QString &prefix, int spacing,
                                                                       std::function<void()> retry,
                                                                       std::function<void()> refresh)
{
    CustomerForm parts;
    parts.stack = new LoadStateStack(
        {prefix + QStringLiteral("DialogProgress"), prefix + QStringLiteral("CustomersError"),
         prefix + QStringLiteral("CustomersRetry")},
        dialog);
    // The dialog is the context object, so the callback is dropped once the dialog is destroyed.
    QObject::connect(parts.stack, &LoadStateStack::retryRequested, dialog, std::move(retry));
    // Has no parent yet; placeCustomerForm() hands it to the stack.
    parts.form = new QWidget;
    parts.form->setObjectName(prefix + QStringLiteral("Form"));
    parts.column = new QVBoxLayout(parts.form);
    parts.column->setSpacing(spacing);
    m_customer = new CustomerField(QStringLiteral("Cliente *"), parts.form);
    m_customer->searchField()->setObjectName(prefix + QStringLiteral("Customer"));
    QObject::connect(m_customer, &CustomerField::loadChanged, dialog, std::move(refresh));
    parts.column->addWidget(m_customer);
    return parts;
}

bool CustomerFieldHolder::showCustomersState(LoadStateStack *stack) const
{
    // Loading is tested before failure, so a retry shows progress even if an old failure is still
    // held.
    if (m_customer->isLoading())
        stack->showLoading();
    else if (m_customer->failure())
        stack->showFailure(*m_customer->failure());
    else
        stack->showContent();
    return !m_customer->isLoading() && !m_customer->failure();
}

void CustomerFieldHolder::placeCustomerForm(const CustomerForm &parts, QVBoxLayout *dialogColumn)
{
    // The stretch comes after the dialog's own fields, so it must be added last.
    parts.column->addStretch();
    parts.stack->setContent(parts.form);
    dialogColumn->addWidget(parts.stack, 1);
}
