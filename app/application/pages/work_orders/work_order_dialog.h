#pragma once

#include "pages/customers/customer_choices.h"

#include "models/company/company.h"
#include "models/customers/customer.h"
#include "services/customers/customer_service.h"
#include "services/work_orders/work_order_service.h"
#include "widgets/controls/load_state_stack.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CustomerSearchField;
class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Nuova commessa": one work order for a customer of the company. Closes accepted with the
// inserted row (holding "id"), or rejected with none.
class WorkOrderDialog final : public QDialog
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit WorkOrderDialog(Company company, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~WorkOrderDialog() override;

    // Opens the dialog modal in parent's window; the inserted row, or none.
    static QCoro::Task<std::optional<QJsonObject>> open(Company company, QWidget *parent);

    // Reads the company's customers; a failure shows its text with a retry.
    QCoro::Task<> loadCustomers();
    // Checks the fields and inserts the row; one save at a time.
    QCoro::Task<> save();

    const std::optional<QJsonObject> &created() const { return m_created; }
    bool isLoading() const { return m_customerChoices.isLoading(); }
    bool isSaving() const { return m_saving; }
    bool isCompact() const { return m_compact; }
    const QList<Customer> &customers() const { return m_customerChoices.customers(); }
    const std::optional<QString> &customerId() const { return m_customerId; }
    // What the picker does when the user chooses (or clears, with none) a customer.
    void chooseCustomer(const std::optional<Customer> &customer);

    CustomerSearchField *customerField() const { return m_customerField; }
    QLineEdit *codeField() const { return m_code; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    Text *loadErrorText() const { return m_stack->errorView(); }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void placeCustomerField();
    void applyLayout();
    void showSnackBar(const QString &literal, const QString &data = {});

    Company m_company;
    BackendClient *m_client;
    std::shared_ptr<CustomerService> m_customerService;
    CustomerChoices m_customerChoices;
    std::shared_ptr<WorkOrderService> m_service;
    std::optional<QString> m_customerId;
    std::optional<QJsonObject> m_created;
    bool m_saving = false;
    bool m_compact = false;

    LoadStateStack *m_stack = nullptr;
    QWidget *m_form = nullptr;
    QBoxLayout *m_fieldsRow = nullptr;
    CustomerSearchField *m_customerField = nullptr;
    QLineEdit *m_code = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_saveButton = nullptr;
};
