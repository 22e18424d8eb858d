#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "screen/form_dialog.h"
#include "services/customers/customer_service.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class CustomerForm;

// "Nuovo cliente": creates one customer of the company in one step, with its optional assistance
// contract, rental contract and data SIM. Closes accepted with the created customer, or rejected
// with none when cancelled.
class NewCustomerDialog final : public FormDialog
{
    Q_OBJECT

public:
    using Outcome = Customer;

    explicit NewCustomerDialog(Company company, QWidget *parent = nullptr);
    ~NewCustomerDialog() override;

    // Opens the dialog modal in parent's window; the created customer, or none.
    static QCoro::Task<std::optional<Customer>> open(Company company, QWidget *parent);

    // Checks the form and creates the customer; one save at a time.
    QCoro::Task<> saveCustomer();

    const Company &company() const { return m_company; }
    const std::optional<Customer> &createdCustomer() const { return m_created; }
    Customer outcome() const { return *m_created; }
    CustomerForm *form() const { return m_form; }

protected:
    void savingChanged(bool saving) override;

private:
    // The form's values; a fee that does not read throws.
    CustomerService::CreateArgs createArgs() const;

    Company m_company;
    std::shared_ptr<CustomerService> m_service;
    std::optional<Customer> m_created;

    CustomerForm *m_form = nullptr;
};
