#pragma once

#include "models/customers/customer.h"
#include "screen/form_dialog.h"
#include "services/customers/customer_service.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class CustomerForm;
class Text;

// "Modifica anagrafica": changes one customer's master data and assistance contract, whether it
// has an active rental contract and its data SIM. Closes accepted with the updated customer, or
// rejected with none when cancelled.
//
// The rental and data SIM switches live outside the customer record, so they are read when the
// dialog opens; "Salva" waits for both readings, and a reading that failed leaves its switch
// unusable and its save step out, so a save never writes a state it did not read.
class EditCustomerDialog final : public FormDialog
{
    Q_OBJECT

public:
    using Outcome = Customer;

    explicit EditCustomerDialog(Customer customer, QWidget *parent = nullptr);
    ~EditCustomerDialog() override;

    // Opens the dialog modal in parent's window; the updated customer, or none.
    static QCoro::Task<std::optional<Customer>> open(Customer customer, QWidget *parent);

    // Checks the form, then saves the customer, the rental contract and the data SIM in one
    // service call: all or nothing. A failure is shown under the form.
    QCoro::Task<> save();

    const std::optional<Customer> &updatedCustomer() const { return m_updated; }
    Customer outcome() const { return *m_updated; }
    bool isReadingRental() const { return m_rentalReading; }
    bool isReadingDataSim() const { return m_simReading; }
    bool rentalRead() const { return m_rentalRead; }
    bool dataSimRead() const { return m_simRead; }
    // What the line under the form says (empty when hidden).
    QString errorText() const;
    CustomerForm *form() const { return m_form; }

protected:
    void savingChanged(bool saving) override;
    // Under the form, with what the readings left out.
    void showSaveFailure(const QString &prefix, const QString &text) override;

private:
    QCoro::Task<> _loadRentalStatus();
    QCoro::Task<> _loadDataSimStatus();
    // The form's values; a fee that does not read throws.
    CustomerService::UpdateArgs updateArgs() const;
    void setError(const QString &literal, const QString &data = {});
    void showError();
    void updateSaveEnabled();

    Customer m_customer;
    std::shared_ptr<CustomerService> m_service;
    std::optional<Customer> m_updated;
    bool m_rentalReading = true;
    bool m_rentalRead = false;
    bool m_simReading = true;
    bool m_simRead = false;
    QString m_errorMessage; // the last check or save failure, shown under the reading notes

    CustomerForm *m_form = nullptr;
    Text *m_error = nullptr;
};
