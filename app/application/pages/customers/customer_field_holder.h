#pragma once

#include "models/customers/customer.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class CustomerField;
class CustomerSearchField;
class LoadStateStack;
class QVBoxLayout;
class QWidget;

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
    struct CustomerForm
    {
        LoadStateStack *stack = nullptr;
        QWidget *form = nullptr;
        QVBoxLayout *column = nullptr;
    };

    // The form of a dialog that reads the company's customers when it opens: the load states
    // (`<prefix>DialogProgress`, `<prefix>CustomersError`, `<prefix>CustomersRetry`, whose
    // "Riprova" runs `retry`), the form `<prefix>Form` with its column `spacing` apart and the
    // customer (`<prefix>Customer`) as its first field, each of whose reads runs `refresh`.
    CustomerForm buildCustomerForm(QWidget *dialog, const QString &prefix, int spacing, std::function<void()> retry,
                                   std::function<void()> refresh);
    // Ends the form built above: its free height below the fields, and its load states as the
    // dialog's body in `dialogColumn`, taking the height left.
    static void placeCustomerForm(const CustomerForm &parts, QVBoxLayout *dialogColumn);
    // `stack` shows the customers' read: loading, its failure with "Riprova", or the form. True
    // when they are read, so the form may be saved.
    bool showCustomersState(LoadStateStack *stack) const;

    CustomerField *m_customer = nullptr;
};
