#pragma once

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "screen/form_dialog.h"
#include "services/systems/system_service.h"

#include <QString>

#include <QCoroTask>

#include <memory>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A new system for one customer, its location taken from the customer's address (a system has
// no country). Closes accepted after the save, rejected on "Annulla".
class NewSystemDialog final : public FormDialog
{
    Q_OBJECT

public:
    NewSystemDialog(Company company, Customer customer, QWidget *parent = nullptr);
    ~NewSystemDialog() override;

    // Opens the dialog modal in parent's window; true after a save.
    static QCoro::Task<bool> open(Company company, Customer customer, QWidget *parent);

    // Refuses a blank name, then creates the system; one request per press.
    QCoro::Task<> save();

    const QString &chosenType() const { return m_type; }
    // How many create requests this dialog sent.
    int createCount() const { return m_createCount; }

private:
    Company m_company;
    Customer m_customer;
    std::shared_ptr<SystemService> m_systems;
    QString m_type = QStringLiteral("intrusion");
    int m_createCount = 0;

    QComboBox *m_typeBox = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_brand = nullptr;
    QLineEdit *m_model = nullptr;
    QLineEdit *m_serial = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_city = nullptr;
    QLineEdit *m_province = nullptr;
    QLineEdit *m_postalCode = nullptr;
    QPlainTextEdit *m_notes = nullptr;
};
