#pragma once

#include "pages/customers/customer_choices.h"
#include "screen/form_dialog.h"
#include "models/company/company.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "services/customers/customer_service.h"
#include "services/systems/system_service.h"

#include <QColor>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class Text;

// Changes one system's customer, type, name and optional data. Closes accepted after a save,
// so the opener reloads. A stored type or customer that the choosers do not offer shows no
// selection and is written back unchanged unless the user picks another.
class EditSystemDialog final : public FormDialog
{
    Q_OBJECT

public:
    EditSystemDialog(Company company, Customer customer, SecuritySystem system, QWidget *parent = nullptr);
    ~EditSystemDialog() override;

    // Opens the dialog modal in parent's window; true after a save.
    static QCoro::Task<bool> open(Company company, Customer customer, SecuritySystem system, QWidget *parent);

    // Fills the customer choice with the company's customers, or only the dialog's own one
    // when they cannot be read.
    QCoro::Task<> loadCustomers();
    // Validates the name and writes through the service; one request at a time.
    QCoro::Task<> save();

    bool isLoadingCustomers() const { return m_choices.isLoading(); }
    const QString &chosenCustomerId() const { return m_customerId; }
    const QString &chosenType() const { return m_type; }
    QComboBox *customerBox() const { return m_customerBox; }
    QComboBox *typeBox() const { return m_typeBox; }
    QLineEdit *nameField() const { return m_name; }

private:
    QLineEdit *field(const QString &objectName, const QString &label, const std::optional<QString> &value);

    Company m_company;
    Customer m_customer;
    SecuritySystem m_system;
    std::shared_ptr<SystemService> m_systems;
    std::shared_ptr<CustomerService> m_customers;
    QString m_type;
    QString m_customerId;
    CustomerChoices m_choices;

    QProgressBar *m_customerProgress = nullptr;
    QComboBox *m_customerBox = nullptr;
    QComboBox *m_typeBox = nullptr;
    QLineEdit *m_name = nullptr;
    Text *m_nameError = nullptr;
    QLineEdit *m_brand = nullptr;
    QLineEdit *m_model = nullptr;
    QLineEdit *m_serial = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_postalCode = nullptr;
    QLineEdit *m_city = nullptr;
    QLineEdit *m_province = nullptr;
    QPlainTextEdit *m_notes = nullptr;
};
