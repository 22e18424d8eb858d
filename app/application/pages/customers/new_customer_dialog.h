#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "services/customers/customer_service.h"

#include <QDialog>

#include <QCoroTask>

#include <memory>
#include <optional>

class BusySpinner;
class CustomerForm;
class QPushButton;

// "Nuovo cliente": creates one customer of the company in one step, with its optional assistance
// contract, rental contract and data SIM. Closes accepted with the created customer, or rejected
// with none when cancelled.
class NewCustomerDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit NewCustomerDialog(Company company, QWidget *parent = nullptr);
    ~NewCustomerDialog() override;

    // Opens the dialog modal in parent's window; the created customer, or none.
    static QCoro::Task<std::optional<Customer>> open(Company company, QWidget *parent);

    // Checks the form and creates the customer; one save at a time.
    QCoro::Task<> saveCustomer();

    const Company &company() const { return m_company; }
    const std::optional<Customer> &createdCustomer() const { return m_created; }
    bool isSaving() const { return m_saving; }
    CustomerForm *form() const { return m_form; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    void setSaving(bool saving);
    void showSnackBar(const QString &literal, const QString &data = {});

    Company m_company;
    std::shared_ptr<CustomerService> m_service;
    std::optional<Customer> m_created;
    bool m_saving = false;

    CustomerForm *m_form = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    BusySpinner *m_saveProgress = nullptr;
};
